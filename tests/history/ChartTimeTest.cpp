#include "ChartSeries.h"
#include "ScopedTimeZone.h"

#include <QDateTime>
#include <gtest/gtest.h>

// The chart's time axis counts a result's moment from its local midnight,
// which must be the midnight QDateTime gives, also in zones whose clocks
// change at midnight (Sao Paulo, Havana, Beirut), on the half hour (Lord
// Howe) or skipped a whole day (Apia, 2011-12-30).
TEST(ChartTimeTest, LocalMidnightIsQDateTimesInEveryZone) {
    struct TZoneYears {
        const char* Zone;
        int FirstYear;
        int LastYear;
    };
    const TZoneYears cases[] = {
        {"Europe/Berlin", 1979, 1981},     {"America/New_York", 2023, 2024},
        {"America/Sao_Paulo", 2017, 2018}, {"America/Havana", 2023, 2024},
        {"Asia/Beirut", 2023, 2023},       {"Australia/Lord_Howe", 2024, 2024},
        {"Pacific/Apia", 2011, 2012},      {"UTC", 1899, 1900},
    };
    for (const TZoneYears& c : cases) {
        const TScopedTimeZone local(c.Zone);
        for (QDate day(c.FirstYear, 1, 1); day.year() <= c.LastYear; day = day.addDays(1)) {
            TDateTime value = 0;
            ASSERT_TRUE(TryEncodeDate(day.year(), day.month(), day.day(), value));
            const std::optional<double> x = ChartTime(value);
            ASSERT_TRUE(x.has_value()) << c.Zone << " " << qPrintable(day.toString(Qt::ISODate));
            EXPECT_EQ(static_cast<qint64>(*x), QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch())
                << c.Zone << " " << qPrintable(day.toString(Qt::ISODate));
        }
    }
}

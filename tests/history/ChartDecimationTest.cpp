#include "ChartDecimation.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>

namespace {

// Same column rule as the decimation: floor of the scaled x, the right
// edge in the last column.
std::size_t ColumnOf(double x, double from, double to, int columns) {
    const double c = std::floor((x - from) * columns / (to - from));
    return static_cast<std::size_t>(std::clamp(c, 0.0, columns - 1.0));
}

std::vector<TChartPoint> Series(std::mt19937& random, int count, int shape) {
    std::vector<TChartPoint> points;
    std::uniform_real_distribution<double> gap(0.0, 2.0);
    std::normal_distribution<double> step(0.0, 1.0);
    std::uniform_int_distribution<int> spikeAt(0, 49);
    double x = 0;
    double walk = 5;
    for (int i = 0; i < count; ++i) {
        x += shape == 2 ? 1.0 : gap(random); // equal gaps or uneven, with repeated x
        double y = 0;
        switch (shape) {
        case 0: // a random walk
            walk += step(random);
            y = walk;
            break;
        case 1: // flat with rare spikes both ways
            y = spikeAt(random) == 0 ? (i % 2 ? 50.0 : -50.0) : 5.0;
            break;
        default: // noise
            y = step(random);
            break;
        }
        points.push_back({x, y});
    }
    return points;
}

// Every point that is a local extreme of the series (above or below both
// neighbours) is drawn: kept, or inside the vertical line its pixel column
// draws between that column's kept lowest and highest points. And every
// column's own highest and lowest point is kept, so no spike is lost.
TEST(Decimation, EveryLocalExtremeStaysVisible) {
    std::mt19937 random(7);
    for (int shape = 0; shape < 3; ++shape) {
        for (int count : {10, 999, 20000}) {
            for (int columns : {1, 37, 640}) {
                const std::vector<TChartPoint> points = Series(random, count, shape);
                const double from = points.front().X;
                const double to = points.back().X;
                const std::vector<std::size_t> kept = DecimateForColumns(points, from, to, columns);
                SCOPED_TRACE(testing::Message()
                             << "shape " << shape << " count " << count << " columns " << columns);
                ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
                ASSERT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
                ASSERT_LE(kept.size(), std::max<std::size_t>(points.size(), 2 * columns + 2));
                EXPECT_EQ(kept.front(), 0u);
                EXPECT_EQ(kept.back(), points.size() - 1);

                std::map<std::size_t, std::pair<double, double>> drawn, all;
                auto widen = [](auto& range, std::size_t column, double y) {
                    auto [it, fresh] = range.try_emplace(column, y, y);
                    it->second.first = std::min(it->second.first, y);
                    it->second.second = std::max(it->second.second, y);
                };
                for (std::size_t i : kept)
                    widen(drawn, ColumnOf(points[i].X, from, to, columns), points[i].Y);
                for (const TChartPoint& p : points)
                    widen(all, ColumnOf(p.X, from, to, columns), p.Y);
                EXPECT_EQ(drawn, all) << "a column lost its highest or lowest point";

                for (std::size_t i = 1; i + 1 < points.size(); ++i) {
                    const double y = points[i].Y;
                    const bool peak = y > points[i - 1].Y && y > points[i + 1].Y;
                    const bool dip = y < points[i - 1].Y && y < points[i + 1].Y;
                    if (!peak && !dip)
                        continue;
                    const auto& [low, high] = drawn[ColumnOf(points[i].X, from, to, columns)];
                    ASSERT_TRUE(low <= y && y <= high) << "extreme at " << i << " not drawn";
                }
            }
        }
    }
}

// One spike among 100,000 flat results, anywhere, survives 300 columns.
TEST(Decimation, ASingleSpikeIsAlwaysKept) {
    std::mt19937 random(11);
    std::vector<TChartPoint> points(100000);
    for (std::size_t i = 0; i < points.size(); ++i)
        points[i] = {static_cast<double>(i), 5.0};
    std::uniform_int_distribution<std::size_t> where(0, points.size() - 1);
    for (int trial = 0; trial < 20; ++trial) {
        const std::size_t spike = where(random);
        points[spike].Y = trial % 2 ? 40.0 : 0.1;
        const std::vector<std::size_t> kept =
            DecimateForColumns(points, 0, static_cast<double>(points.size() - 1), 300);
        EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), spike)) << spike;
        EXPECT_LE(kept.size(), 2u * 300 + 2);
        points[spike].Y = 5.0;
    }
}

TEST(Decimation, RangeKeepsOneNeighbourEachSideAndSmallInputsWhole) {
    std::vector<TChartPoint> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({static_cast<double>(i), static_cast<double>(i % 3)});
    EXPECT_EQ(DecimateForColumns(points, 3, 6, 100), (std::vector<std::size_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(DecimateForColumns(points, 20, 30, 100), (std::vector<std::size_t>{9}));
    EXPECT_EQ(DecimateForColumns(points, -9, -1, 100), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(DecimateForColumns({}, 0, 1, 100).empty());
    // A range of no width and no columns still returns, and keeps what it covers.
    EXPECT_EQ(DecimateForColumns(points, 4, 4, 0), (std::vector<std::size_t>{3, 4, 5}));
}

} // namespace

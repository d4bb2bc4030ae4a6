/*
 * Thins a time-sorted series to what a plot of the given width can show. Two binary searches find
 * the index range inside the span, then one forward walk groups its points by pixel column and
 * adds the extremes of each group. The output stays ascending because the input is sorted by X, so
 * the column number cannot fall during the walk.
 */
#include "ChartDecimation.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::size_t PointsPerColumn = 2;

} // namespace

std::vector<std::size_t> DecimateForColumns(std::span<const TChartPoint> points, double xFrom,
                                            double xTo, int columns) {
    std::vector<std::size_t> kept;
    if (points.empty())
        return kept;
    const auto byX = [](const TChartPoint& p, double x) { return p.X < x; };
    const auto xBefore = [](double x, const TChartPoint& p) { return x < p.X; };
    const std::size_t begin = static_cast<std::size_t>(
        std::lower_bound(points.begin(), points.end(), xFrom, byX) - points.begin());
    const std::size_t end = static_cast<std::size_t>(
        std::upper_bound(points.begin(), points.end(), xTo, xBefore) - points.begin());
    if (begin > 0)
        kept.push_back(begin - 1);
    // With xFrom past xTo, end can lie before begin, and a plain subtraction would wrap to a huge
    // unsigned count.
    const std::size_t inRange = end > begin ? end - begin : 0;
    const std::size_t width = static_cast<std::size_t>(std::max(columns, 1));
    // Ten columns keep up to 20 points untouched. A span without width also comes here, as the
    // scale below would divide by zero.
    if (inRange <= PointsPerColumn * width || !(xTo > xFrom)) {
        for (std::size_t i = begin; i < end; ++i)
            kept.push_back(i);
    } else {
        kept.reserve(kept.size() + PointsPerColumn * width + 2);
        const double scale = static_cast<double>(width) / (xTo - xFrom);
        const auto columnOf = [&](double x) {
            // A point exactly at xTo would land one column too far: over 0 to 50 with 100 columns,
            // x = 50 gives 100, clamped to 99.
            const double c = std::floor((x - xFrom) * scale);
            return static_cast<std::size_t>(std::clamp(c, 0.0, static_cast<double>(width - 1)));
        };
        std::size_t i = begin;
        while (i < end) {
            const std::size_t column = columnOf(points[i].X);
            const std::size_t first = i;
            std::size_t low = i;
            std::size_t high = i;
            std::size_t last = i;
            for (++i; i < end && columnOf(points[i].X) == column; ++i) {
                // NaN compares false both ways, so it never becomes an extreme.
                if (points[i].Y < points[low].Y || std::isnan(points[low].Y))
                    low = i;
                if (points[i].Y > points[high].Y || std::isnan(points[high].Y))
                    high = i;
                last = i;
            }
            // The range's own first and last point stay, so the line reaches
            // its ends; elsewhere a column's lowest and highest, in time order.
            if (first == begin && low != first && high != first)
                kept.push_back(first);
            kept.push_back(std::min(low, high));
            if (high != low)
                kept.push_back(std::max(low, high));
            // Only the final group ends with i at end. Its last index is above low and high, so
            // the order holds.
            if (i == end && last != low && last != high)
                kept.push_back(last);
        }
    }
    if (end < points.size())
        kept.push_back(end);
    return kept;
}

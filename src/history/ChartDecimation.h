#pragma once

#include <cstddef>
#include <span>
#include <vector>

// A point of a series as a chart draws it: x (time) and y (value).
struct TChartPoint {
    double X = 0;
    double Y = 0;
};

// The points worth drawing when `points` (in ascending X) fill `columns`
// pixel columns over [xFrom, xTo]: in each column its lowest and highest
// point, so every column shows the full vertical range of its points and a
// single spike never disappears; the first and last point in the range,
// and the nearest point left and right of it, so lines run on to the
// edges. Returns indices into `points`, ascending; every index when there
// are no more points in range than two per column.
std::vector<std::size_t> DecimateForColumns(std::span<const TChartPoint> points, double xFrom,
                                            double xTo, int columns);

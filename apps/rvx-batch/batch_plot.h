// `rvx-batch plot DIR`: line charts of a project's logs (probe logs, force.txt, heatLoss.txt),
// one PNG per log in figs/, drawn with the kit off-screen: one panel per plotted column with its
// header name (and unit) as legend, ticks on both axes, time along the bottom. Only columns that
// hold values are plotted: time and position columns, record flags, the columns of bodies that
// were never recorded and columns that are zero throughout are left out. Depends on the kit.
#pragma once

#include <string>
#include <vector>

namespace rv::batch {

// A log read back: the header names and the rows of numbers.
struct LogTable {
    std::vector<std::string> names;
    std::vector<std::vector<double>> rows;
};
// False when the file cannot be read or holds no header.
bool readLogTable(const std::string& path, LogTable& table);

// Indices of the columns a chart of the log shows.
std::vector<int> plottedColumns(const LogTable& table);

// Tick values of a "nice" step (1, 2 or 5 times a power of ten) covering [lo, hi].
std::vector<double> niceTicks(double lo, double hi, int wanted);

// Writes figs/<log name>.png for every log of ./dump in the working directory; the names of
// the written files in `written`. False with a message when no log exists or drawing fails.
bool plotLogs(std::vector<std::string>& written, std::string& message);

}  // namespace rv::batch

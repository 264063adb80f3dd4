// Renders the factory test report repeatedly in one process and prints the
// first render's time, the median of the warm renders and the PDF size.
// Usage: kx4800_report_bench [runs] [output.pdf]
#include <fmt/format.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "report/compile_report.hpp"
#include "report/generate_calibration_report.hpp"

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(2, std::atoi(argv[1])) : 30;
  using clock = std::chrono::steady_clock;
  // CPU time of this thread too: wall time swings when the machine is busy.
  auto cpu_ms = [] {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  };
  std::vector<double> times, cpu_times;
  std::vector<unsigned char> pdf;
  for (int i = 0; i < runs; ++i) {
    const double cpu_start = cpu_ms();
    const auto start = clock::now();
    auto result = kx4800::core::compile_report("5829147000123", "1.4.2", "v1", "07/03/2026");
    const auto stop = clock::now();
    cpu_times.push_back(cpu_ms() - cpu_start);
    if (!result) {
      fmt::print(stderr, "{}\n", result.error());
      return 1;
    }
    pdf = std::move(*result);
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::vector<double> warm(times.begin() + 1, times.end());
  std::sort(warm.begin(), warm.end());
  std::vector<double> warm_cpu(cpu_times.begin() + 1, cpu_times.end());
  std::sort(warm_cpu.begin(), warm_cpu.end());
  fmt::print("report first render: {:.1f} ms (CPU {:.1f} ms)\n", times.front(), cpu_times.front());
  fmt::print("report warm render (median of {}): {:.1f} ms (CPU {:.1f} ms)\n", warm.size(),
             warm[warm.size() / 2], warm_cpu[warm_cpu.size() / 2]);
  fmt::print("report PDF size: {} bytes\n", pdf.size());
  if (argc > 2) {
    if (auto written = kx4800::core::write_report_file(argv[2], pdf); !written) {
      fmt::print(stderr, "{}\n", written.error());
      return 1;
    }
  }
  return 0;
}

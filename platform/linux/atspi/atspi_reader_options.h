// Ways of reading accessible objects that change how many calls are made,
// never what a read answers (atspi_reader.h); switched off only to compare
// the answers or the cost (tests and benchmarks; the tools keep them on).
#ifndef VESK_PLATFORM_LINUX_ATSPI_ATSPI_READER_OPTIONS_H_
#define VESK_PLATFORM_LINUX_ATSPI_ATSPI_READER_OPTIONS_H_

namespace vesk::platform::atspi {

struct ReaderOptions {
  bool bulkCache = true;  // org.a11y.atspi.Cache.GetItems where the toolkit offers it
  // Facts of siblings and of elements a walk says it will open next, fetched
  // in the batch of the fact asked; off, each object's facts are fetched when
  // it is first read.
  bool readAhead = true;
};

}  // namespace vesk::platform::atspi

#endif  // VESK_PLATFORM_LINUX_ATSPI_ATSPI_READER_OPTIONS_H_

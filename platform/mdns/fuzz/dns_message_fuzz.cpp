// Feeds arbitrary bytes to the parser; whatever parses must survive writing
// and parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dns_message.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dns = kx4800::platform::mdns::dns;
  auto message = dns::parse(std::span(data, size));
  if (!message) return 0;
  for (const auto* section : {&message->answers, &message->authorities, &message->additionals})
    for (const auto& record : *section) (void)record.name.to_dotted();
  const auto written = dns::serialize(*message);
  if (!dns::parse(written)) std::abort();  // our own output must always parse
  return 0;
}

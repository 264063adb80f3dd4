/*
 * Turns an upload progress event into its JSON message and sends it on a channel; Progress carries
 * its sent and total bytes under "data", and any other value becomes Finished.
 */
#include "upload/upload_progress_event.hpp"

namespace kx4800::core {

Json to_json(const UploadProgressEvent& event) {
  Json json = Json::object();
  if (const auto* progress = std::get_if<UploadProgressEvent::Progress>(&event.value)) {
    json["event"] = "Progress";
    json["data"] = Json::object();
    json["data"]["sent"] = progress->sent;
    json["data"]["total"] = progress->total;
  } else {
    json["event"] = "Finished";
  }
  return json;
}

void report(ProgressChannel& channel, const UploadProgressEvent& event) { channel.send(to_json(event)); }

}  // namespace kx4800::core

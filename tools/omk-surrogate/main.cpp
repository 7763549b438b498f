// omk-surrogate: the elevated copy of the control. A host that needs an elevated save starts it with
// its end of a socket pair and sends saveCertificate calls; each is run on the core exactly as the
// control runs it in process, and its result goes back. Ends when the host closes its end.
#include <cstdio>
#include <memory>

#include "OMKScriptHost.h"
#include "OMKSurrogateCall.h"
#include "platform/elevation.h"

int main() {
  const std::unique_ptr<platform::SurrogateChannel> channel = platform::SurrogateChannel::inherited();
  if (!channel) {
    std::fputs("omk-surrogate: runs only when a host's elevated save starts it\n", stderr);
    return 2;
  }
  omk::script::HostOptions options;
  options.controlMethods = true;
  omk::script::Host host(std::move(options));
  omk::script::SaveCall call;
  while (omk::script::receiveSaveCall(*channel, call, -1)) {
    const int result = host.saveCertificate(call.media, call.texts[0].c_str(), call.texts[1].c_str(),
                                            call.texts[2].c_str(), call.texts[3].c_str());
    call = omk::script::SaveCall();
    if (!omk::script::sendSaveResult(*channel, result)) break;
  }
  return 0;
}

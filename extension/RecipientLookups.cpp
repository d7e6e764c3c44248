/*
 * Walks a recipient list as a chain of jobs. A step skips to the next recipient with a usable
 * address, starts its lookup and returns; the job's completion visits the result and takes the
 * next step. The pending completion is what keeps the walk alive.
 */
#include "extension/RecipientLookups.h"

#include <memory>

#include "filing/Filer.h"
#include "filing/PlainAddress.h"

namespace velkor {

namespace {

struct Walk : std::enable_shared_from_this<Walk> {
  std::vector<platform::mailkit::AddressRef> recipients;
  RecipientVisit visit;
  std::function<void()> finished;
  std::size_t next = 0;

  void step() {
    for (; next < recipients.size(); ++next) {
      const auto recipient = recipients[next];
      const auto address = recipient ? usablePlainAddress(*recipient) : std::nullopt;
      if (!address) continue;
      platform::async::startJob(
          [address = *address](std::stop_token stop) { return Filer::shared().contactsFor(address, stop); },
          [self = shared_from_this(), recipient, address = *address](
              platform::async::Result<std::vector<VelkorContact>> found) {
            if (!self->visit(recipient, address, found)) return;
            // The step returned from inside its loop without reaching the loop's increment, so the
            // index must advance here, or the same recipient would be looked up again.
            ++self->next;
            self->step();
          });
      return;
    }
    // Runs within the caller's own call when no recipient has a usable address.
    finished();
  }
};

}  // namespace

void lookUpRecipientsInTurn(std::vector<platform::mailkit::AddressRef> recipients, RecipientVisit visit,
                            std::function<void()> finished) {
  auto walk = std::make_shared<Walk>();
  walk->recipients = std::move(recipients);
  walk->visit = std::move(visit);
  walk->finished = std::move(finished);
  walk->step();
}

}  // namespace velkor

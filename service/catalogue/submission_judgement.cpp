/*
 * Judges every uploaded device against the catalogue. SubmissionOffers fetches the offers for the
 * whole submission up front in at most two catalogue calls: ID keys for devices that carry ID
 * lists, and DeviceKeys for the others. It then answers each device from the two maps.
 * JudgeDevices builds it only when a catalogue exists and the upload maps to a Windows version;
 * otherwise the default object, with empty maps, gives every device no offers.
 */
#include "catalogue/submission_judgement.h"

#include <iterator>
#include <map>
#include <string>

namespace vantrel::catalogue {
namespace {

// The catalogue's offers for a whole submission, in two lookups: by ID for
// the devices whose lists were uploaded, by vendor and product for the others.
class SubmissionOffers {
 public:
  // Empty maps, used when there is no catalogue or no Windows version, so For finds nothing.
  SubmissionOffers() = default;
  SubmissionOffers(const service::Submission& submission, Catalogue& catalogue) {
    std::vector<std::string> ids;
    std::vector<DeviceKey> keys;
    for (const service::UploadedDevice& device : submission.devices) {
      // The same HasIdLists split decides which map For reads, so each device is looked up where
      // its keys were queried.
      if (device.HasIdLists()) {
        std::ranges::move(IdKeysOf(device), std::back_inserter(ids));
      } else {
        keys.push_back(KeyOf(device));
      }
    }
    // An empty key list makes no catalogue call.
    if (!ids.empty()) by_id_ = catalogue.OffersForIds(ids);
    if (!keys.empty()) by_key_ = catalogue.OffersFor(keys);
  }

  [[nodiscard]] std::vector<CatalogueOffer> For(const service::UploadedDevice& device) const {
    std::vector<CatalogueOffer> offers;
    if (!device.HasIdLists()) {
      const auto found = by_key_.find(KeyOf(device));
      if (found != by_key_.end()) offers = found->second;
      return offers;
    }
    // Offers for each of the device's IDs are appended in the order IdKeysOf gives, without
    // merging.
    for (const std::string& id : IdKeysOf(device)) {
      const auto found = by_id_.find(id);
      if (found != by_id_.end()) offers.insert(offers.end(), found->second.begin(), found->second.end());
    }
    return offers;
  }

 private:
  std::map<std::string, std::vector<CatalogueOffer>> by_id_;
  std::map<DeviceKey, std::vector<CatalogueOffer>> by_key_;
};

}  // namespace

std::vector<Judgement> JudgeDevices(const service::Submission& submission, Catalogue* catalogue) {
  const auto windows = WindowsOfUpload(submission.os, submission.machine.architecture, submission.machine.os_major,
                                       submission.machine.os_minor);
  SubmissionOffers offers;
  // `windows` is still passed to Judge when it is empty, so a non-Windows upload's devices are
  // judged with no offers.
  if (catalogue != nullptr && windows) offers = SubmissionOffers(submission, *catalogue);
  std::vector<Judgement> judgements;
  // One judgement per device, pushed in submission order.
  judgements.reserve(submission.devices.size());
  for (const service::UploadedDevice& device : submission.devices) {
    judgements.push_back(Judge(device, windows, offers.For(device)));
  }
  return judgements;
}

}  // namespace vantrel::catalogue

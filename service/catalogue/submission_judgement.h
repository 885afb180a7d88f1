#pragma once
// Every device of a submission judged against the catalogue in a few
// lookups: what the results page shows and what the fleet's reports count.

#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/judgement.h"
#include "model/submission.h"

namespace vantrel::catalogue {

// One judgement per device, in the submission's order. `catalogue` may be
// null: nothing is in it. Devices of an upload not from Windows are "not
// applicable".
std::vector<Judgement> JudgeDevices(const service::Submission& submission, Catalogue* catalogue);

}  // namespace vantrel::catalogue

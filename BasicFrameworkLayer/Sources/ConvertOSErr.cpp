// ConvertOSErr: platform statuses to framework exceptions.
#include "ConvertOSErr.h"

#include <iterator>

#include "GException.h"
#include "GFrameworkMessageIds.h"

namespace {

// Runs of statuses, each taken from the one nearest zero downwards, that
// receive consecutive message ids from the run's first id on.
struct StatusRun {
  // Message id of statuses[0]; the status at position i of the run gets firstId + i.
  int firstId;
  const int* statuses;
  int count;
};

// Example: -43 sits at position 10 of this run, so it maps to 40000 + 10 = 40010.
constexpr int kFileRun[] = {-33, -34, -35, -36, -37, -38, -39, -40, -41, -42, -43, -44, -45,
                            -46, -47, -48, -49, -50, -51, -53, -54, -56, -57, -59, -61};
constexpr int kMemoryRun[] = {-120, -122, -123, -127, -503};
constexpr int kForkRun[] = {-1300, -1301, -1302, -1303, -1304, -1306, -1309, -1310};
constexpr int kReferenceRun[] = {-1401, -1402, -1403, -1404, -1405, -1406, -1407,
                                 -1409, -1410, -1411, -1421, -1422, -1423, -1424};
constexpr int kLaunchRun[] = {-10810, -10811, -10813, -10814, -10817, -10818, -10822, -10823};
constexpr int kAccessRun[] = {-5000};
constexpr int kSessionRun[] = {-10829};

// Each run's first id follows the one before it until 40060; the last two runs start at 40064 and
// 40104. Runs are searched in this order.
constexpr StatusRun kRuns[] = {
    {40000, kFileRun, static_cast<int>(std::size(kFileRun))},
    {40025, kMemoryRun, static_cast<int>(std::size(kMemoryRun))},
    {40030, kForkRun, static_cast<int>(std::size(kForkRun))},
    {40038, kReferenceRun, static_cast<int>(std::size(kReferenceRun))},
    {40052, kLaunchRun, static_cast<int>(std::size(kLaunchRun))},
    {40064, kAccessRun, 1},
    {40104, kSessionRun, 1},
};

}  // namespace

// Scans every run entry in turn. It returns 0 for success and for any status no run lists.
int GetOSErrMessageId(int status) {
  // 0 is in no run, so this return only skips the scan.
  if (status == kNoErr)
    return 0;
  for (const StatusRun& run : kRuns) {
    for (int i = 0; i < run.count; ++i) {
      if (run.statuses[i] == status)
        return run.firstId + i;
    }
  }
  return 0;
}

void ConvertOSErr(int status) {
  if (status == kNoErr)
    return;
  int id = GetOSErrMessageId(status);
  // A nonzero id means some run lists the status. A status such as kUnmappedErr (-1) falls through
  // to the general exception.
  if (id != 0)
    throw GSimpleException(id);
  throw GException(kMsgGeneralException);
}

#include "incre_upgrade_handler.h"

namespace GAMELAUNCHER {

std::atomic<int>& FullPackageFailureCount() {
    static std::atomic<int> count{0};
    return count;
}

}  // namespace GAMELAUNCHER

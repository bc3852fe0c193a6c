/*
 * Asks both stop events in turn; null options or a null event count as not stopped.
 */
#include "stop_check.h"

namespace tranche {

bool StopEventSet(const Options* options) {
    if (!options) return false;
    if (options->internal_stop_event && options->internal_stop_event->isSetted()) return true;
    return options->user_stop_event && options->user_stop_event->isSetted();
}

}  // namespace tranche

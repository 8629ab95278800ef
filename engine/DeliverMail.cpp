// Delivery as a mail message to the recipients of a "[SMTP]" entry.
#include "engine/Delivery.h"
#include "toolkit/Trace.h"

bool DeliverToMail(TDelivery& d, std::string_view entry) {
    // Mail sending is not built yet: the destination counts as failed, so a move keeps its
    // input. The entry holds a password and is not traced.
    (void)entry;
    Trace(d.Debug, d.Prefix + "[Smtp] Mail destinations are not supported yet, skipped");
    return false;
}

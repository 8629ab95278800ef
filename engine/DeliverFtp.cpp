// Delivery to a folder on an FTP server.
#include "engine/Delivery.h"
#include "toolkit/Trace.h"

bool DeliverToFtp(TDelivery& d, std::string_view entry) {
    // Uploads are not built yet: the destination counts as failed, so a move keeps its input
    // (unless FtpDelIfFail). The entry holds a password and is not traced.
    (void)entry;
    Trace(d.Debug(), d.Prefix + "[FtpPut] FTP destinations are not supported yet, skipped");
    d.File.Fail("FTP destinations are not supported yet");
    return false;
}

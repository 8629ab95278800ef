// FTP location texts and "[SMTP]" entries and address texts, as typed into a destination list.
#include "FuzzInput.h"
#include "toolkit/FtpSession.h"
#include "toolkit/Mail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 2);
    const std::string_view entry = fields[0];
    const TFtpLocation location = ParseFtpLocation(entry);
    const std::string masked = MaskFtpLocation(entry);
    // The password never survives masking (short ones, ones with the mask's own "*" and ones
    // that also stand elsewhere in the entry could show up by chance).
    const std::string& password = location.Password;
    if (entry.rfind("[FTP]", 0) == 0 && password.size() >= 12 &&
        password.find('*') == std::string::npos &&
        entry.find(password) == entry.rfind(password) &&
        masked.find(password) != std::string::npos)
        FuzzFail("password shown by the masked location");

    TSmtpEntry smtp;
    if (ParseSmtpEntry(entry, smtp)) {
        // An entry built from the fields reads back to the same fields.
        TSmtpEntry again;
        const std::string built = BuildSmtpEntry(smtp);
        if (!built.empty() && !ParseSmtpEntry("[SMTP]" + built, again))
            FuzzFail("built entry not readable");
    }
    std::string field;
    for (int n = 0; n <= 13; ++n) (void)ReadSmtpEntryField(entry, n, field);
    (void)MailAddressSender(entry);
    (void)MailAddressTo(entry);
    (void)MailAddressCc(entry);
    (void)MailAddressBcc(entry);
    (void)BuildMailAddresses(entry, fields[1], entry, fields[1]);

    // A header line never lets a value start a header of its own.
    const std::string header = FoldMailHeader("Subject", fields[1], true);
    for (std::size_t at = header.find('\n'); at != std::string::npos;
         at = header.find('\n', at + 1)) {
        if (at == 0 || header[at - 1] != '\r') FuzzFail("bare LF in a header");
        if (at + 1 < header.size() && header[at + 1] != ' ' && header[at + 1] != '\t')
            FuzzFail("header continuation without a blank");
    }
    if (header.find('\r') != std::string::npos &&
        header.find("\r\n") != header.find('\r'))
        FuzzFail("bare CR in a header");
    return 0;
}

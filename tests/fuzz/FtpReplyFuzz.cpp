// What an FTP server sends: control-channel replies and directory listings.
#include "FuzzInput.h"
#include "platform/FtpListParser.h"
#include "platform/FtpReply.h"
#include "toolkit/FtpSession.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    TFtpReplyParser parser;
    // Fed in pieces, as the network delivers it.
    for (std::size_t at = 0; at < all.size(); at += 7) {
        parser.Feed(all.substr(at, 7));
        // Each piece drains at most 1000 replies, so the run cannot hang even if Next kept
        // returning replies.
        for (int taken = 0; taken < 1000; ++taken) {
            const auto reply = parser.Next();
            if (!reply) break;
            (void)reply->Text();
            (void)ParsePasvReply(reply->Text());
            (void)ParseEpsvReply(reply->Text());
            (void)ParsePwdReply(reply->Text());
            (void)ParseFeatReply(*reply);
            (void)ChecksumFromReplyLine(reply->LastLine());
        }
    }
    (void)ParseFtpTime(all);
    // The first 8 bytes, or fewer for a short input, give the current time handed to the listing
    // parser.
    const std::time_t now = FuzzMoment(all.substr(0, 8));
    for (const bool mlsd : {true, false})
        for (const auto& item : ParseFtpListing(all, mlsd, now))
            if (item.Name.find('\n') != std::string::npos) FuzzFail("listed name with a LF");
    return 0;
}

// Delivery as a mail message to the recipients of a "[SMTP]" entry.
#include "engine/Delivery.h"
#include "engine/Events.h"
#include "toolkit/Mail.h"
#include "toolkit/Trace.h"

bool DeliverToMail(TDelivery& d, std::string_view entry) {
    const TRuleSettings& s = d.Settings;
    const TLocalFile& file = d.File;
    TSmtpEntry mail;
    if (!ParseSmtpEntry(entry, mail)) return false;  // DestinationKind saw "[SMTP]"
    // The entry's own server, never the common one; the file itself is the attachment.
    const TSmtpServer server{mail.Host, mail.Port, mail.Username, mail.Password};
    const bool sent = SendSMTPMsg(d.Prefix, d.Debug(), true, TSmtpServer{}, server, false,
                                  BuildMailAddresses(mail.Sender, mail.To, mail.Cc, mail.Bcc),
                                  mail.Subject, mail.Body, file.CurrentFolder, file.InputName, "",
                                  file.Size, mail.Attach, mail.MaxAttachmentKB, d.SourceAt);
    const std::string size = ";" + std::to_string(file.Size);
    if (sent) {
        d.TraceAndLog("[Smtp] Send " + d.Source + " to " + mail.Host + size);
        d.RaiseDeliveryEvent(true, ekMail);
        d.RunCommand(s.InputExecuteAfterSuccess);
        return true;
    }
    d.TraceAndLog("[Smtp] Send Error " + d.Source + " to " + mail.Host + size);
    d.File.Fail("Send Error");
    d.RaiseDeliveryEvent(false, ekMail);
    d.RunCommand(s.InputExecuteAfterError);
    return false;
}

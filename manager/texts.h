// Every text that the engine and its front ends write: the caller's answer,
// the sysop's log, standard output, and the configuration reader's
// messages. Each is typed once, here, so that a wording changes in one
// place and no two front ends drift apart. Most are printf formats, checked
// as such wherever they are used; a "Log" name is the log's line of a pair.
#pragma once

// The product and its version, in the log header, the usage texts, the
// report and the PID line of every message made.
#define QUAYMARK_VERSION_TEXT "Quaymark 1.1"
// The maker's credit, the same in the usage text and the PID line.
#define QUAYMARK_CREDIT_TEXT "(c) the Quaymark developers"

// "Quaymark 1.1" and the maker's credit: the product identifier of created
// messages.
inline constexpr char productIdText[] = QUAYMARK_VERSION_TEXT " " QUAYMARK_CREDIT_TEXT;

namespace text {

// ---- The run: log header, start-up failures, usage -----------------------
inline constexpr char kLogHeader[] = "-------- " QUAYMARK_VERSION_TEXT " %s\n";
inline constexpr char kUsage[] =
    QUAYMARK_VERSION_TEXT " for Tavorn " QUAYMARK_CREDIT_TEXT "\nUsage: Quaymark {s|c|h} @f @a @j [@s]\n\n";
inline constexpr char kSrifUsage[] =
    QUAYMARK_VERSION_TEXT " request processor\nUsage: quaymark-srif [--config FILE] SRIF\n\n";
inline constexpr char kCannotOpenConfig[] = "Can not open config %s\n";
inline constexpr char kCannotOpenOutput[] = "Can not open output file %s\n";
inline constexpr char kLogCannotOpenOutput[] = "! Can not open output file %s\n";
inline constexpr char kLogNoNetmail[] = "! Not defined NETMAIL\n";
inline constexpr char kLogNoAddress[] = "! Not defined ADDRESS\n";
// A failure on standard error that names the configuration first.
inline constexpr char kFailureIn[] = "%s: %s";

// ---- Admission -----------------------------------------------------------
inline constexpr char kInvalidAddress[] = "Invalid address %s\n";
inline constexpr char kLogInvalidAddress[] = "! Invalid address %s\n";
inline constexpr char kUnlisted[] = "Your address %s is unlisted in Quaymark config file\n";
inline constexpr char kLogUnlisted[] = "! Unlisted address %s\n";
inline constexpr char kWrongPassword[] = "Your password %s incorrect!\n";
inline constexpr char kLogWrongPassword[] = "! Incorrect password from %s\n";
inline constexpr char kNoPasswordGiven[] =
    "Node %s is listed, but no password was given in this unprotected session\n";
inline constexpr char kHowToGivePassword[] =
    "Give your password on a request line to be served: FILENAME !password\n";
inline constexpr char kLogWrongPasswordNote[] = "! Incorrect password %u of %u, %s\n";
inline constexpr char kLogPasswordsNotCompared[] =
    "! %u more passwords not compared: at most %u incorrect ones count\n";
inline constexpr char kLogNode[] = "+ Node %s\n";
inline constexpr char kNoAreas[] = "There are no defined areas - contact SysOp, please!\n";
inline constexpr char kLogNoAreas[] = "! There are no defined areas!\n";

// ---- Send ----------------------------------------------------------------
inline constexpr char kSendFile[] = "Send file %s (%lld bytes)\n";
inline constexpr char kLaterSession[] = "File %s (%lld bytes) comes in a later session\n";
inline constexpr char kLogSend[] = "= Send %s [%lld bytes]\n";
inline constexpr char kInternalError[] = "Internal error - contact SysOp, please\n";
inline constexpr char kLogCannotCreateAttach[] = "! Can not create FileAttach!\n";
inline constexpr char kLogPathTooLong[] = "! Path too long for FileAttach: %s\n";
inline constexpr char kUnfitPath[] = "Can not send %s - blank or control character in its path\n";
inline constexpr char kLogUnfitPath[] = "! Blank or control character in path for FileAttach: %s\n";
inline constexpr char kUnreadable[] = "Can not send %s - file can not be read\n";
inline constexpr char kLogUnreadable[] = "! Can not read %s (Err %d)\n";
inline constexpr char kNotFound[] = "%s not found\n";
inline constexpr char kPublicFullPath[] = "Full pathname not allowed for public user\n";
inline constexpr char kWildcardFullPath[] = "Wildcards not allowed with full pathname\n";
inline constexpr char kLogWildcardFullPath[] = "Wildcards with full pathname!\n";
inline constexpr char kLocked[] = "Path %s is locked!\n";
inline constexpr char kLogLocked[] = "Path %s is locked\n";
inline constexpr char kCountLimit[] = "You exceeded COUNT limit - %d files\n";
inline constexpr char kLogCountLimit[] = "! COUNT limit exceeded!\n";
inline constexpr char kSizeLimit[] = "You exceeded SIZE limit - %lld bytes\n";
inline constexpr char kLogSizeLimit[] = "! SIZE limit exceeded!\n";
inline constexpr char kNoMatch[] = "There are no matched files!\n";
inline constexpr char kLogNoMatch[] = "! There are no matched files!\n";
inline constexpr char kDuplicate[] = "File %s (duplicate file) is sent once\n";
inline constexpr char kLogDuplicate[] = "  Duplicate %s\n";
inline constexpr char kAlreadyWaiting[] = "File %s (duplicate file) already waits for you\n";
inline constexpr char kLogAlreadyWaiting[] = "  Duplicate %s: it waits already\n";
// A protected alias or area that the request did not open: the caller reads
// a miss; the log says why, never with a password.
inline constexpr char kLogAliasWithheld[] = "! Alias %s withheld: %s\n";
inline constexpr char kLogWithheld[] = "! %llu file(s) of %s withheld: %s\n";
inline constexpr char kLogPathWithheld[] = "! %s withheld, area %s: %s\n";

// ---- Cancel and the hold list --------------------------------------------
inline constexpr char kCancelled[] = "File %s cancelled\n";
inline constexpr char kNoFilesForWildcard[] = "No files for wildcard \"%s\"\n";
inline constexpr char kLogCannotRewrite[] = "! Can not rewrite %s\n";
inline constexpr char kHoldListHead[] = "File attaches for You:\n";
inline constexpr char kHeldFile[] = "%9lld bytes in file %s\n";
inline constexpr char kNoAttaches[] = "No attaches\n";
// The closing ruler: 39 horizontal lines of code page 437, written as they are.
inline constexpr char kRulerLine[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n";
static_assert(sizeof kRulerLine == 39 + 2, "the ruler is 39 bytes and its line end");
inline constexpr char kHeldTotal[] = "There are %9lld bytes in %d file(s)\n";

// ---- The mailer's outbound -----------------------------------------------
inline constexpr char kOutboundBusy[] = "Outbound busy - try later, please\n";
inline constexpr char kLogCannotLock[] = "! Can not lock %s\n";
inline constexpr char kLogUnfitFlowLine[] = "! Path unfit for flow file: %s\n";
inline constexpr char kLogBusyFlagHeld[] =
    "! Busy flag %s held by another process (a mailer in session with the node holds it)\n";

// ---- The mailer's request processor --------------------------------------
inline constexpr char kReportHead[] = QUAYMARK_VERSION_TEXT " file request report\n";
inline constexpr char kCannotServe[] = "This site can not serve requests now - please try again later\n";
inline constexpr char kLogSrif[] = "+ SRIF %s, %s session, AKA %s\n";
inline constexpr char kServedListed[] = "Served as listed node %s\n";
inline constexpr char kLogServedListed[] = "+ Node %s, listed, proved by %s\n";
inline constexpr char kServedPublic[] = "Served as public caller %s\n";
inline constexpr char kLogServedPublic[] = "+ Node %s, public\n";
inline constexpr char kListedNotProved[] =
    "Node %s is listed, but did not prove itself: served as a public caller\n";
inline constexpr char kLogServedListedNotProved[] = "+ Node %s, public: listed, not proved\n";
inline constexpr char kNeedsNodeProof[] = "The hold list and cancel are only for a node that proved itself\n";
inline constexpr char kLogNeedsNodeProof[] = "! Hold list and cancel refused: %s did not prove itself\n";
inline constexpr char kPasswordNotCompared[] = "Too many incorrect passwords: this request is not served\n";
inline constexpr char kLogPasswordNotCompared[] =
    "! Request line %u not served: its password was not compared, at most %u incorrect ones count\n";
inline constexpr char kRequestHead[] = "\nRequest %s\n";
inline constexpr char kLogRequest[] = "  Request %s\n";
inline constexpr char kInvalidRequest[] = "Invalid request name\n";
inline constexpr char kLogInvalidRequest[] = "! Invalid request name\n";
inline constexpr char kUnreadableTime[] = "Can not read the time %s: the request is not served\n";
inline constexpr char kLogUnreadableTime[] = "! Unreadable update time %s\n";
inline constexpr char kNotUpdated[] = "File %s is not %s than %s\n";
inline constexpr char kLogNotUpdated[] = "! Not %s than %s: %s\n";
inline constexpr char kNoneUpdated[] = "None of the %llu matched files is %s than %s\n";
inline constexpr char kLogNoneUpdated[] = "! Not %s than %s: %llu files\n";
inline constexpr char kNotOffered[] =
    "File %s can not be sent in this session (blank or control character in its path)\n";
inline constexpr char kLogNotOffered[] = "! Not offered to the mailer: %s\n";
inline constexpr char kCannotReadRequestList[] = "Can not read the request list\n";
inline constexpr char kBlankLine[] = "\n";
inline constexpr char kListCut[] = "More than %u requests: the rest is not served\n";
inline constexpr char kListReadCut[] = "More than %u bytes of requests: the rest is not served\n";
inline constexpr char kLogReportNotOffered[] = "! Report not offered: %s\n";
// The close of a served caller's report: what was handed on, and the
// limits of its tier.
inline constexpr char kReportTotal[] = "\nTotal: %lld file(s), %lld bytes\n";
inline constexpr char kReportLimits[] = "Limits: %d files, %lld bytes in one request\n";
// The report as a netmail message: its subject, the close of one whose
// text was cut at the message's limit, and the sysop's lines.
inline constexpr char kReportSubject[] = "File request report";
inline constexpr char kReportMessageCut[] = "\n%llu more bytes of this report are not in this message\n";
inline constexpr char kReportMessageCutText[] =
    "\n%llu more bytes of this report are not in this message: see FREQRPT.TXT\n";
inline constexpr char kLogReportPacket[] = "+ Report packet %s for %s\n";
inline constexpr char kLogCannotCreatePacket[] = "! Can not create report packet beside %s: %s\n";
inline constexpr char kNoMsgidSerial[] = "no MSGID serial to be had from the netmail directory";
inline constexpr char kPacketNotWritten[] = "the packet could not be written whole";
inline constexpr char kCannotWriteResponse[] = "Can not write response list %s\n";
inline constexpr char kLogCannotWriteResponse[] = "! Can not write response list %s\n";
inline constexpr char kCannotCreateReport[] = "Can not create report beside %s\n";
inline constexpr char kLogCannotCreateReport[] =
    "! Can not create report beside %s: %s; serving without a report\n";
inline constexpr char kCannotReadSrif[] = "Can not read SRIF %s\n";
inline constexpr char kSrifTooLong[] = "SRIF %s is longer than %u bytes\n";
inline constexpr char kSrifFault[] = "%s in SRIF %s\n";

// ---- The file list and the help on a miss --------------------------------
// The list's header: the site's address and Name, for whom it is made, when
// and under which limits; each area's files under its path, with their
// number and bytes; where the list had to end; and the total.
inline constexpr char kListHead[] = "Files of %s (%s) for %s\n";
inline constexpr char kListMade[] = "Made %s; limits: %d files and %lld bytes a request\n";
inline constexpr char kListForPublic[] = "public callers";
inline constexpr char kListForListed[] = "listed nodes";
inline constexpr char kListForCaller[] = "%s, a public caller";
inline constexpr char kListForNode[] = "%s, a listed node";
inline constexpr char kListOnly[] = "Only the files %s than %s\n";
inline constexpr char kListArea[] = "Area %s\n";
inline constexpr char kListAreaTotal[] = "%llu file(s), %lld bytes\n";
inline constexpr char kListNoFiles[] = "No files\n";
inline constexpr char kListEnds[] = "The list ends here: it may not be longer than %lld bytes\n";
inline constexpr char kListTotal[] = "Total: %llu file(s), %lld bytes in %llu area(s)\n";
// The report's lines of a request for the list.
inline constexpr char kSendList[] = "Send file list %s (%lld bytes, %llu file(s))\n";
inline constexpr char kLogSendList[] = "= File list %s [%lld bytes, %llu file(s)]\n";
inline constexpr char kSentListCut[] =
    "The file list ends before its last files: it may not be longer than %lld bytes\n";
inline constexpr char kListOnce[] = "The file list was sent above\n";
inline constexpr char kCannotMakeList[] = "Can not make the file list - contact SysOp, please\n";
inline constexpr char kLogCannotMakeList[] = "! Can not make file list beside %s: %s\n";
// The help under "There are no matched files!".
inline constexpr char kNearNames[] = "Names near it that you can request: %s\n";
inline constexpr char kAskForList[] = "Request %s for a list of the files you can request\n";

// ---- Standard error, for the log's lines that were lost -------------------
inline constexpr char kLostLog[] = "Can not write to the log: %s";
inline constexpr char kLostLogFollow[] = "%s: %s; its lines follow\n";
inline constexpr char kLostLogMore[] = "%s: %llu more bytes of log lines not shown\n";

// ---- The configuration reader --------------------------------------------
inline constexpr char kConfigInvalidLine[] = "Invalid string \"%s\"\n";
inline constexpr char kConfigInvalidLineReported[] = "Invalid string beginning \"%s\"";
inline constexpr char kConfigInvalidNodeAddress[] = "Invalid address in \"Node %s\"\n";
inline constexpr char kConfigInvalidNode[] = "Invalid string for Node %s\n";
inline constexpr char kConfigInvalidValue[] = "Invalid %s %s\n";
inline constexpr char kConfigDirRepeated[] = "%s dir already defined, ignored\n";
inline constexpr char kConfigLogRepeated[] = "Log already defined, ignore string \"%s\"\n";
inline constexpr char kConfigCannotOpenLog[] = "Can not open log-file %s (Err %d)\n";
inline constexpr char kConfigCannotOpenLogReported[] = "Can not open log-file %s";
inline constexpr char kConfigStoreWithoutDir[] = "AttachTo %s without %s dir\n";
inline constexpr char kConfigEmptyPassword[] = "Empty password in \"%s\"\n";
inline constexpr char kConfigNoPassword[] = "%s takes no password: %s\n";

}  // namespace text

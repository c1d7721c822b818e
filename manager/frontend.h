// What a front end provides, and what the engine does for it.
//
// A front end is the program that the site's mail system starts for a
// caller's request: quaymark (the host's command line, manager/program.cpp)
// and quaymark-srif (the mailer's request information file,
// srif/main.cpp). A third, an e-mail gateway or a hook inside a binkp
// mailer, is one more file of the same shape, and this header is its
// checklist.
//
// The front end provides:
//   - a Console (manager/console.h): standardConsole("quaymark-mail") for a
//     program, whose failures also reach standard error and the system log;
//   - the configuration's path, and how to read it (programReading, or a
//     ConfigReading of its own);
//   - the caller's request as it arrives: the addresses the caller
//     presented and the passwords it gave (an AdmissionAsk), and one or
//     more request texts;
//   - the answer file (opened by the front end, or made, as the request
//     processor makes its report; LineSink::keepCopy keeps its lines for a
//     second form, as the report's netmail) and, when it serves several lines in one
//     request, Request::servesSeveral; a way of its own of handing files on
//     (Request::handOn) when the mailer sends them itself;
//   - the exit code, and the closing of its files: the engine never closes
//     a sink, never prints but through the Console, and never exits.
//
// The engine does, in this order:
//   Site site;                                         // manager/site.h
//   std::FILE* log = nullptr;
//   loadSite(path, programReading(console, path), site, log);  // messages on the console
//   Request request(console);                          // manager/request.h
//   request.log.open(log);
//   logRunHeader(request);                             // "-------- Quaymark 1.1 <date>"
//   logMissingSetting(site, request);                  // NetMail, Address
//   request.answer.open(answerFile);
//   Admission a = decideAdmission(site, ask);          // manager/admission.h: the verdict as data
//   tellAdmission(a, request);                         // the refusal's lines, the password notes
//   admitTo(site, request, a.served, a.node);          // the caller, its tier's limits and words
//   then one command per request text (manager/commands.h):
//     serveSend, serveCancel, serveHoldList            // a whole command, its exit code
//   or, for a request list of several texts:
//     serveRequestText(site, request, text)            // manager/send.h: one Count and Size for all
// Every answer and log text is in manager/texts.h; the admitted caller's
// log line is the front end's to choose there (text::kLogNode for the
// command line, text::kLogServedListed and text::kLogServedPublic for the
// request processor). What each store does with a granted file, what it
// lists and what it cancels is the store's (manager/store.h); a front end
// never names one.
#pragma once

#include "manager/admission.h"
#include "manager/commands.h"
#include "manager/console.h"
#include "manager/request.h"
#include "manager/send.h"
#include "manager/site.h"
#include "manager/startup.h"
#include "manager/texts.h"

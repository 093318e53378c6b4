#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <string>

#include "jobs/job_request.h"

namespace corvane::ui {

// The window's own words about a job, said beside its log (never in it).

// How much of a failure's reason a notice or a tile shows (FirstWords).
inline constexpr std::size_t kFirstWordsLength = 90;

// The reason of a job stopped on request: what the device was left with,
// by whether the job had begun replacing its image ("Updating, don't remove
// power." logged).
std::string StoppedReason(bool updatingStarted);

// The notice at a job's end. A success says so, and, when a stop was asked
// for too late, that it came too late; a failure gives its reason's first
// words (or points to the log when there is no reason).
QString SuccessNotice(bool stopAsked);
QString FailureNotice(const std::string& reason);

// The notice while the job waits on the device: "Stalled 12 s: " and what it
// waits for, as the command line shows it.
QString StallNotice(std::chrono::milliseconds waited, const std::string& what);
// The notice while a stop asked for is on its way.
QString StoppingNotice();

// The file name Save Log offers: the window's job, the link (the port's own
// name, or "USB") and the date and time, e.g.
// "corvane-application-COM1-20261216-193412.log"; only characters every file
// system takes.
QString SuggestedLogFileName(JobKind kind, LinkKind link, const std::string& portName, const QDateTime& at);

}  // namespace corvane::ui

#pragma once

#include "useroperations/UserInteraction.h"

#include <optional>

// What quitting asks first, the first question that applies: a publish in progress, then feeds
// scheduled to be published while the setting asks about them, then changes of a library in the
// cloud not yet sent; none lets the quit go on. Each question offers Quit Anyway (the first button)
// and Cancel.
namespace QuitQuestions {

inline const QString AskWhenFeedsScheduledKey = QStringLiteral("NVLPublishManagerAskBeforeQuittingWhenFeedsScheduled");

enum class Question { None, PublishInProgress, FeedsScheduled, CloudSaving };
Question question(bool publishInProgress, bool askWhenFeedsScheduled, bool feedsScheduled, bool cloudSaving);
std::optional<UserInteraction::Alert> alert(Question question);

} // namespace QuitQuestions

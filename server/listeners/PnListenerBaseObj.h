#pragma once
// What the listeners report to the server, and the codes they report with.
#include <QString>
#include <functional>

// (ClientID, Listner, gEventType, gName, gValue). Listner is the raising
// listener's name. Called on the thread that raised the event.
using TListenerEvent = std::function<void(const QString &ClientID, const QString &Listner, int gEventType,
                                          const QString &gName, const QString &gValue)>;

// ClientID empty, gName the variable, gValue its value.
inline constexpr int EVENT_SET_VARIABLE = 700;
// ClientID a panel client's id, or empty for every panel; gValue the command text.
inline constexpr int EVENT_SEND_COMMAND = 701;
// ClientID empty, gName the canvas, gValue the picture file's content.
inline constexpr int EVENT_CANVAS = 705;

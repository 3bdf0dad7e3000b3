// Message boxes that must not hold the thread that raises them: the worker
// only hands the text over and goes on, while a thread of its own shows the
// boxes one after another. Each one is told once while the plug-in runs, so a
// failure that repeats at every attempt does not bring a box at every attempt.
#pragma once

#include <string>

// Any thread. Queues a box with `caption` and `text` unless one with the same
// caption and `key` was told already since the last end_notice_boxes.
void show_notice_once(const std::string& caption, const std::string& key, const std::string& text);

// "stop" and "unload": an open box is answered and its thread ended (waited
// for, forced only when it does not end in time); what was told is forgotten.
void end_notice_boxes();

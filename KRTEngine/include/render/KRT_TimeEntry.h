#pragma once
// Named times in seconds, handed to the device's RenderDebug.
#include <map>
#include <string>

using KRT_TimeEntry = std::map<std::wstring, float>;

#pragma once
// The wrapper's record of a registered view: the view and its handle. It does not keep the
// view alive; the wrapper forgets the view (not the record) when the view is destroyed.
#include <cstdint>

class SafariPlugin;

struct RenderWindow {
    SafariPlugin* m_window = nullptr; // null once the view is destroyed
    int32_t m_hInstance = 0;
};

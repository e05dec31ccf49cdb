/*
 * Locks the text on construction and unlocks it on destruction, through a plain reference, so the
 * text must outlive the guard.
 */
#pragma once
// Holds a text's rebuild lock for one scope.
#include "text/KRT_Text.h"

class KRT_TextRebuildGuard {
public:
    explicit KRT_TextRebuildGuard(KRT_Text& text) : m_text(text) { m_text.LockTextForRebuild(); }
    ~KRT_TextRebuildGuard() { m_text.UnlockTextForRebuild(); }
    KRT_TextRebuildGuard(const KRT_TextRebuildGuard&) = delete;
    KRT_TextRebuildGuard& operator=(const KRT_TextRebuildGuard&) = delete;

private:
    KRT_Text& m_text;
};

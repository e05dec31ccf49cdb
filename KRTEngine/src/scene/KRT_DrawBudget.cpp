#include "scene/KRT_DrawBudget.h"

#include "KRTError.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Drawable.h"

#include <atomic>

namespace draw_budget {

// Drawings are numbered across every scene, so that a container's mark names one drawing
// of one scene only.
std::atomic<uint64_t> g_drawings{0};

} // namespace draw_budget

void KRT_DrawBudget::Start() {
    m_drawing = ++draw_budget::g_drawings;
    m_submitted = 0;
    m_cut = false;
}

bool KRT_DrawBudget::Admit(KRT_Container& container) {
    const KRT_Drawable* drawable = container.GetDrawableObject().get();
    const uint64_t vertices = drawable ? drawable->GetDrawnVertexCount() : 0;
    if (!m_cut && vertices <= FRAME_VERTICES - m_submitted) {
        m_submitted += vertices;
        return true;
    }
    Cut(vertices);
    container.SetDrawnOutOfBudget(m_drawing);
    return false;
}

unsigned int KRT_DrawBudget::RepeatsThatFit(uint64_t vertices, unsigned int count) const {
    if (m_cut)
        return 0;
    const uint64_t fit = vertices == 0 ? count : (FRAME_VERTICES - m_submitted) / vertices;
    return fit < count ? static_cast<unsigned int>(fit) : count;
}

bool KRT_DrawBudget::LeftOut(const KRT_Container& container) const {
    return m_drawing != 0 && container.GetDrawnOutOfBudget() == m_drawing;
}

void KRT_DrawBudget::Cut(uint64_t wanted) {
    if (m_cut)
        return;
    m_cut = true;
    if (m_logged)
        return;
    m_logged = true;
    KrtLog(600, L"SceneBudget",
           L"The rest of the scene's drawing is left out: a draw of %llu vertices does not fit "
           L"(a drawing of a scene submits at most %llu vertices, %llu submitted)",
           static_cast<unsigned long long>(wanted),
           static_cast<unsigned long long>(FRAME_VERTICES),
           static_cast<unsigned long long>(m_submitted));
}

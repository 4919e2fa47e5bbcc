#pragma once

#include <atomic>

namespace oxlade
{
/** Editor settings that travel with the host state (and, partly, with the user default preset). */
struct EditorProperties
{
    std::atomic<int> uiScalePercent{ 100 };
    std::atomic<bool> uiEqCurveExpanded{ false };
    std::atomic<bool> uiEqKnobVisible{ true };
    std::atomic<bool> uiLanguageJa{ false };
    std::atomic<bool> uiHelpMode{ false };
    std::atomic<bool> uiPeakMode{ false };
    std::atomic<bool> uiFftEnabled{ true };
    std::atomic<int> uiFftSize{ 1 };
    std::atomic<int> uiOctCorr{ 1 };
    std::atomic<int> uiDbScale{ 12 };
    std::atomic<int> uiFftViewCycle{ 0 };
    std::atomic<bool> editWhileBypassed{ false };
    std::atomic<bool> knobHoverGlow{ true };
};
} // namespace oxlade

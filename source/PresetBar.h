#pragma once

#include "PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The controls of the window's title row: the preset (previous, its name with
// a mark while the values differ from it, next, and its menu), A/B compare,
// the zoom menu, and a line under them for what went wrong. It lays itself
// out in the 960-wide layout's coordinates and paints nothing of its own.
class PresetBar : public juce::Component
{
public:
    // What the bar asks of the window it sits in.
    struct ZoomControl
    {
        std::function<double()> current;
        std::function<void (double)> choose;
        std::function<juce::Result()> saveAsDefault;
    };

    PresetBar (PresetManager& presets, ZoomControl zoom);
    ~PresetBar() override;

    void resized() override;

    // Brings the texts up to date with the manager and clears an old message;
    // the window's timer calls it. Changes nothing, and so paints nothing,
    // while nothing changed.
    void refresh();

    // The actions of the buttons and menus, each reporting in the window.
    void choosePreset (const juce::String& name);
    void stepPreset (int step);
    void saveCurrent();
    void saveAs (const juce::String& name);
    void rename (const juce::String& name);
    void deleteCurrent();
    void showFolder();
    void switchSlot (PresetManager::Slot slot);
    void copySlot();
    void chooseZoom (double zoom);
    void saveZoomAsDefault();

    // The menus as the buttons open them.
    juce::PopupMenu makePresetMenu();
    juce::PopupMenu makeZoomMenu();

    // Asks for a name (or a confirmation) over the window; `proceed` runs on OK.
    void askForName (const juce::String& question, const juce::String& initial, std::function<void (const juce::String&)> proceed);
    void askToConfirm (const juce::String& question, std::function<void()> proceed);

    // Read access for the window's own checks.
    juce::String getPresetText() const { return presetButton.getButtonText(); }
    juce::String getZoomText() const { return zoomButton.getButtonText(); }
    juce::String getMessage() const { return message.getText(); }
    bool isAsking() const;
    juce::Component& getPrompt();
    juce::Button& getPresetButton() { return presetButton; }
    juce::Button& getZoomButton() { return zoomButton; }

private:
    class Prompt;

    void report (const juce::Result& result, const juce::String& done = {});

    PresetManager& presets;
    ZoomControl zoom;

    juce::TextButton previousButton { "<" };
    juce::TextButton presetButton;
    juce::TextButton nextButton { ">" };
    juce::TextButton slotA { "A" };
    juce::TextButton slotB { "B" };
    juce::TextButton copyButton;
    juce::TextButton zoomButton;
    juce::Label message;
    std::unique_ptr<Prompt> prompt;
    std::unique_ptr<juce::ChildProcess> folderOpener;

    juce::uint32 shownChange = ~0u;
    bool shownModified = false;
    juce::uint32 messageShownAt = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

/*
 * Turns clicks and menu choices into calls on the PresetManager and shows the outcome in the bar's
 * texts. The action methods that can fail hand their juce::Result to report, which fills the
 * message line and then calls refresh; refresh reads name, slot and modified mark back from the
 * manager, so the buttons never hold state of their own. Questions go through one Prompt, which
 * keeps a callback until OK or Cancel and answers after the asking method has returned. Zoom is
 * reached through the three ZoomControl callbacks, which are tested before use since they may be
 * empty.
 */
#include "PresetBar.h"

#include "JuceCompat.h"
#include "presets/EditorZoom.h"

#include <cmath>

namespace
{
const juce::Colour kMessageColour (0xffe0b050);
const juce::Colour kPromptBackground (0xff202020);
const juce::Colour kPromptFrame (0xff5a8a5a);
const juce::Colour kShownSlot (0xff5a8a5a);

// A message stays this long, then the line clears.
constexpr juce::uint32 kMessageMs = 8000;

// Rounds instead of truncating, because a factor times 100 can land just below the whole number:
// 1.15 * 100.0 gives 114.99999999999999, which a plain cast would show as 114.
juce::String percentText (double zoom)
{
    return juce::String ((int) std::lround (zoom * 100.0)) + " %";
}
} // namespace

//==============================================================================
// A question over the window: a line of text, a name field when a name is
// asked for, OK and Cancel. It lives inside the window, so no host ever has
// to deal with a second top-level window of the plug-in's.
class PresetBar::Prompt : public juce::Component
{
public:
    // The name field is added hidden and stays so until open asks for a name. Return and Escape in
    // it take the same paths as OK and Cancel.
    Prompt()
    {
        question.setFont (zr::compat::plainFont (14.0f));
        question.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (question);
        addChildComponent (field);
        field.onReturnKey = [this] { accept(); };
        field.onEscapeKey = [this] { dismiss(); };
        addAndMakeVisible (okButton);
        addAndMakeVisible (cancelButton);
        okButton.onClick = [this] { accept(); };
        cancelButton.onClick = [this] { dismiss(); };
    }

    // One Prompt serves all questions, so each opening overwrites the text, the field and the
    // callback of the one before; an unanswered earlier question is dropped without its callback
    // running.
    void open (const juce::String& text, bool askName, const juce::String& initial, std::function<void (const juce::String&)> then)
    {
        question.setText (text, juce::dontSendNotification);
        field.setVisible (askName);
        field.setText (initial, false);
        proceed = std::move (then);
        setVisible (true);
        toFront (true);
        if (askName)
        {
            // Focus can only go to a component that is showing, so this has to follow setVisible.
            // The selected text lets typing replace the suggested name at once.
            field.selectAll();
            field.grabKeyboardFocus();
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (kPromptBackground);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
        g.setColour (kPromptFrame);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.75f), 6.0f, 1.5f);
    }

    void resized() override
    {
        // The question and field are placed from the top, the buttons from the bottom. The field
        // ends at 12 + 24 + 6 + 26 = 68 and the buttons start 38 above the lower edge, so the
        // prompt needs a height of at least 106 to keep them apart.
        auto area = getLocalBounds().reduced (14, 12);
        question.setBounds (area.removeFromTop (24));
        area.removeFromTop (6);
        field.setBounds (area.removeFromTop (26));
        auto buttons = getLocalBounds().reduced (14, 12).removeFromBottom (26);
        cancelButton.setBounds (buttons.removeFromRight (90));
        buttons.removeFromRight (8);
        okButton.setBounds (buttons.removeFromRight (90));
    }

    void accept()
    {
        // The callback is moved to a local and the prompt hidden before it runs, so that it may
        // itself open another question: open would otherwise replace the function being executed,
        // or its prompt would be hidden again right after.
        auto then = std::move (proceed);
        const auto text = field.getText().trim();
        setVisible (false);
        if (then)
            then (text);
    }

    void dismiss()
    {
        proceed = nullptr;
        setVisible (false);
    }

private:
    juce::Label question;
    juce::TextEditor field;
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };
    std::function<void (const juce::String&)> proceed;
};

//==============================================================================
PresetBar::PresetBar (PresetManager& p, ZoomControl z) : presets (p), zoom (std::move (z)), prompt (std::make_unique<Prompt>())
{
    // Clicks on the bar's empty areas fall through to whatever lies behind it, while its buttons
    // still receive theirs.
    setInterceptsMouseClicks (false, true);

    for (auto* button : { &previousButton, &presetButton, &nextButton, &slotA, &slotB, &copyButton, &zoomButton })
        addAndMakeVisible (*button);

    previousButton.setTooltip ("Previous preset");
    nextButton.setTooltip ("Next preset");
    copyButton.setTooltip ("Copy the shown settings to the other slot");
    zoomButton.setTooltip ("Window size");
    // A click must not light a slot by itself: refresh sets both toggle states from the manager's
    // active slot once the switch has been made.
    slotA.setClickingTogglesState (false);
    slotB.setClickingTogglesState (false);
    // The shown slot is lit in the window's green.
    for (auto* slot : { &slotA, &slotB })
    {
        slot->setRadioGroupId (1);
        slot->setColour (juce::TextButton::buttonOnColourId, kShownSlot);
        slot->setTooltip ("Show the settings of slot " + slot->getButtonText());
    }

    previousButton.onClick = [this] { stepPreset (-1); };
    nextButton.onClick = [this] { stepPreset (1); };
    slotA.onClick = [this] { switchSlot (PresetManager::Slot::a); };
    slotB.onClick = [this] { switchSlot (PresetManager::Slot::b); };
    copyButton.onClick = [this] { copySlot(); };

    presetButton.onClick = [this]
    {
        makePresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&presetButton));
    };
    zoomButton.onClick = [this]
    {
        makeZoomMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&zoomButton));
    };

    message.setFont (zr::compat::plainFont (12.0f));
    message.setColour (juce::Label::textColourId, kMessageColour);
    message.setJustificationType (juce::Justification::centred);
    message.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (message);

    prompt->setVisible (false);
    refresh();
}

// Defined here, where Prompt is a complete type, because destroying the unique_ptr needs its full
// definition.
PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    // In the 960 × 400 layout: the preset on the left of the title, A/B and
    // the zoom on its right, the message line under the title.
    previousButton.setBounds (14, 6, 24, 22);
    presetButton.setBounds (40, 6, 250, 22);
    nextButton.setBounds (292, 6, 24, 22);
    slotA.setBounds (628, 6, 26, 22);
    slotB.setBounds (656, 6, 26, 22);
    copyButton.setBounds (684, 6, 92, 22);
    zoomButton.setBounds (872, 6, 74, 22);
    // Only the message line follows the bar's width; the other bounds are fixed numbers.
    message.setBounds (14, 30, getWidth() - 28, 16);
}

juce::Component& PresetBar::getPrompt()
{
    return *prompt;
}

bool PresetBar::isAsking() const
{
    return prompt->isVisible();
}

void PresetBar::refresh()
{
    // The count is read before the name and slot. Should a state load land in between, the stored
    // count is already old and the next refresh draws again.
    const auto change = presets.getChangeCount();
    const bool modified = presets.isModified();

    // Both tests are needed: moving a parameter changes the modified mark without raising the
    // count. The first call gets through because shownChange starts at ~0u while the manager
    // counts from 0.
    if (change != shownChange || modified != shownModified)
    {
        shownChange = change;
        shownModified = modified;

        const auto name = presets.getCurrentPresetName();
        presetButton.setButtonText (modified ? name + " *" : name);
        presetButton.setTooltip (modified ? "\"" + name + "\", changed" : "\"" + name + "\"");

        const bool onA = presets.getActiveSlot() == PresetManager::Slot::a;
        slotA.setToggleState (onA, juce::dontSendNotification);
        slotB.setToggleState (! onA, juce::dontSendNotification);
        copyButton.setButtonText (onA ? "Copy A to B" : "Copy B to A");
    }

    // Read on each refresh, since the window may change its zoom without the manager's count
    // moving. Setting an equal text causes no repaint.
    if (zoom.current)
        zoomButton.setButtonText (percentText (zoom.current()));

    // The unsigned subtraction stays right when the millisecond counter wraps: shown at 4294967000
    // and read at 1000, the age comes out as 1296.
    if (message.getText().isNotEmpty() && juce::Time::getMillisecondCounter() - messageShownAt > kMessageMs)
        message.setText ({}, juce::dontSendNotification);
}

void PresetBar::report (const juce::Result& result, const juce::String& done)
{
    // A success without a text in `done` empties the line, so loading a preset also removes the
    // last error. The time is stamped before refresh, which would otherwise measure the new
    // message by the old time and might clear it at once.
    message.setText (result.failed() ? result.getErrorMessage() : done, juce::dontSendNotification);
    messageShownAt = juce::Time::getMillisecondCounter();
    refresh();
}

//==============================================================================
void PresetBar::choosePreset (const juce::String& name)
{
    report (presets.loadPreset (name));
}

void PresetBar::stepPreset (int step)
{
    report (presets.loadNeighbour (step));
}

void PresetBar::saveCurrent()
{
    report (presets.saveCurrent(), "Saved \"" + presets.getCurrentPresetName() + "\".");
}

void PresetBar::saveAs (const juce::String& name)
{
    // The check sits here because PresetManager::saveAs has none: its saveCurrent goes through the
    // same method to write over an existing preset.
    if (presets.getLibrary().contains (name))
    {
        report (juce::Result::fail ("A preset named \"" + name + "\" already exists: load it and use Save to replace it."));
        return;
    }

    report (presets.saveAs (name), "Saved \"" + name + "\".");
}

void PresetBar::rename (const juce::String& name)
{
    report (presets.renameCurrent (name), "Renamed to \"" + name + "\".");
}

void PresetBar::deleteCurrent()
{
    // Taken before the deletion, after which the manager's current name is the built-in one.
    const auto name = presets.getCurrentPresetName();
    report (presets.deleteCurrent(), "Deleted \"" + name + "\".");
}

void PresetBar::showFolder()
{
    const auto folder = presets.getLibrary().getFolder();

    // A folder that does not exist yet is created first, so that there is something to show.
    if (! folder.isDirectory() && folder.createDirectory().failed())
    {
        report (juce::Result::fail ("The presets folder " + folder.getFullPathName() + " cannot be created."));
        return;
    }

#if JUCE_LINUX || JUCE_BSD
    // The folder goes to the desktop's opener as one argument, never through
    // a shell, whatever its path holds.
    folderOpener = std::make_unique<juce::ChildProcess>();
    // The 0 asks for none of the program's output to be captured. The process object is a member,
    // so it outlives this call and is replaced by the next one.
    if (! folderOpener->start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0))
        report (juce::Result::fail ("No program to show " + folder.getFullPathName() + " with."));
#else
    folder.revealToUser();
#endif
}

void PresetBar::switchSlot (PresetManager::Slot slot)
{
    presets.switchToSlot (slot);
    refresh();
}

void PresetBar::copySlot()
{
    presets.copyToOtherSlot();
    // Copying leaves the active slot alone, so it still names the source when the message is
    // built.
    report (juce::Result::ok(), presets.getActiveSlot() == PresetManager::Slot::a ? "Copied A to B." : "Copied B to A.");
}

// The button shows what the window reports afterwards, which need not be the value asked for.
void PresetBar::chooseZoom (double z)
{
    if (zoom.choose)
        zoom.choose (z);
    refresh();
}

void PresetBar::saveZoomAsDefault()
{
    if (zoom.saveAsDefault && zoom.current)
        report (zoom.saveAsDefault(), "New windows open at " + percentText (zoom.current()) + ".");
}

//==============================================================================
juce::PopupMenu PresetBar::makePresetMenu()
{
    // The built-in preset has no file to overwrite, rename or delete, so those three items are
    // greyed out while it is current. Saving under a new name stays possible.
    const bool builtIn = presets.isCurrentPresetBuiltIn();
    const auto current = presets.getCurrentPresetName();

    juce::PopupMenu menu;
    menu.addItem ("Save", ! builtIn, false, [this] { saveCurrent(); });
    menu.addItem ("Save as...", [this]
                  { askForName ("Save the settings as a new preset:", {}, [this] (const juce::String& name) { saveAs (name); }); });
    // The lambda copies `current`, as the menu is shown asynchronously and its items run after
    // this method's locals are gone. The old name is also the field's initial text.
    menu.addItem ("Rename...", ! builtIn, false, [this, current]
                  { askForName ("New name for \"" + current + "\":", current, [this] (const juce::String& name) { rename (name); }); });
    menu.addItem ("Delete", ! builtIn, false, [this, current]
                  { askToConfirm ("Delete the preset \"" + current + "\"?", [this] { deleteCurrent(); }); });
    menu.addItem ("Show folder", [this] { showFolder(); });
    menu.addSeparator();

    for (const auto& name : presets.getPresetNames())
        menu.addItem (name, true, name == current, [this, name] { choosePreset (name); });

    return menu;
}

juce::PopupMenu PresetBar::makeZoomMenu()
{
    // Without a callback the menu ticks 100 %, if that is among the steps. A zoom that lies
    // between two steps ticks nothing.
    const double current = zoom.current ? zoom.current() : 1.0;

    juce::PopupMenu menu;
    for (const int percent : zr::presets::kZoomStepsPercent)
    {
        const double z = percent / 100.0;
        menu.addItem (juce::String (percent) + " %", true, std::abs (current - z) < 1.0e-6, [this, z] { chooseZoom (z); });
    }

    menu.addSeparator();
    menu.addItem ("Save as default", [this] { saveZoomAsDefault(); });
    return menu;
}

void PresetBar::askForName (const juce::String& question, const juce::String& initial,
                            std::function<void (const juce::String&)> proceed)
{
    prompt->open (question, true, initial, std::move (proceed));
}

void PresetBar::askToConfirm (const juce::String& question, std::function<void()> proceed)
{
    // The prompt passes its field's text to any callback; a confirmation ignores it. `proceed`
    // must not be empty, because accept tests only this wrapper, not the function inside.
    prompt->open (question, false, {}, [then = std::move (proceed)] (const juce::String&) { then(); });
}

/*
 * Keeps track of which preset the parameters came from, whether they still match it, two A/B sets
 * of values and a zoom, and carries all of that in the attributes of a state's XML. Loading a
 * preset or switching a slot pushes plain values through applyValues, which sets the host
 * parameters and then calls the takeValues callback. The preset name, the reference, the slots and
 * the zoom share one mutex. It is not recursive, so parameter changes and changed() run after it
 * is released. Preset files go through the library, while values are compared with the reference
 * in normalised form.
 */
#include "PresetManager.h"

#include "presets/EditorZoom.h"
#include "presets/NumberText.h"

#include <cmath>

using zr::presets::kBuiltInPresetName;

namespace
{
// These names are stored in saved states, so renaming one makes readState miss what earlier states
// hold under it.
const juce::Identifier kZoomAttribute ("editorZoom");
const juce::Identifier kPresetAttribute ("presetName");
const juce::Identifier kActiveSlotAttribute ("abActive");
const juce::Identifier kSlotAAttribute ("abSlotA");
const juce::Identifier kSlotBAttribute ("abSlotB");

// Normalised values this close count as the same setting.
constexpr float kSameValue = 1.0e-6f;

// Keeps the order of the parameters, because preset values are matched to parameters by index, not
// by ID.
zr::presets::ParameterRanges rangesOf (const std::vector<juce::RangedAudioParameter*>& parameters)
{
    zr::presets::ParameterRanges ranges;
    for (auto* p : parameters)
        ranges.push_back ({ p->getParameterID(), p->getNormalisableRange().start, p->getNormalisableRange().end });
    return ranges;
}
} // namespace

// rangesOf reads the member, as the argument has been moved from by then, so parameters has to be
// declared before library in the class.
PresetManager::PresetManager (std::vector<juce::RangedAudioParameter*> saved, std::function<void()> take,
                              juce::File presetFolder)
    : parameters (std::move (saved)),
      takeValues (std::move (take)),
      library (std::move (presetFolder), rangesOf (parameters))
{
    reference = normalisedValues (true);
}

//==============================================================================
PresetManager::Values PresetManager::currentValues() const
{
    // Plain values in each parameter's own units, as presets and slots hold them. The same Values
    // type also carries normalised 0..1 values for the reference, so the two must not be mixed.
    Values values;
    for (auto* p : parameters)
        values.push_back (p->convertFrom0to1 (p->getValue()));
    return values;
}

// All or nothing: one parameter without a child element carrying its id and a value gives nullopt,
// so a caller never gets a list whose indexes are shifted.
std::optional<PresetManager::Values> PresetManager::savedValues (const juce::XmlElement& state) const
{
    Values values;
    for (auto* p : parameters)
    {
        const auto* saved = state.getChildByAttribute ("id", p->getParameterID());
        if (saved == nullptr || ! saved->hasAttribute ("value"))
            return std::nullopt;
        values.push_back ((float) saved->getDoubleAttribute ("value"));
    }
    return values;
}

PresetManager::Values PresetManager::builtInValues() const
{
    Values values;
    for (auto* p : parameters)
        values.push_back (p->convertFrom0to1 (p->getDefaultValue()));
    return values;
}

// Takes plain values by parameter index; parameters beyond the end of a shorter list keep their
// value. Must be called without the lock, since setting a parameter runs listeners that may call
// back into this class.
void PresetManager::applyValues (const Values& plainValues)
{
    for (std::size_t i = 0; i < parameters.size() && i < plainValues.size(); ++i)
    {
        auto* p = parameters[i];
        const float normalised = juce::jlimit (0.0f, 1.0f, p->convertTo0to1 (plainValues[i]));

        // An exact comparison, so that the host sees a gesture only for parameters that really
        // move.
        if (p->getValue() == normalised)
            continue;

        p->beginChangeGesture();
        p->setValueNotifyingHost (normalised);
        p->endChangeGesture();
    }

    // Runs once after the last parameter, so the callback sees the complete set, and also when no
    // parameter had to move.
    takeValues();
}

PresetManager::Values PresetManager::normalisedValues (bool defaults) const
{
    Values values;
    for (auto* p : parameters)
        values.push_back (defaults ? p->getDefaultValue() : p->getValue());
    return values;
}

// Name and reference change under one lock, so that isModified cannot compare against another
// preset's values.
void PresetManager::setCurrent (const juce::String& name, Values normalisedReference)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        currentName = name;
        reference = std::move (normalisedReference);
        referenceKnown = true;
    }

    changed();
}

void PresetManager::makeCurrent (const juce::String& name, const Values& plainValues)
{
    // Apply first, then read the reference back from the parameters: a value that was clamped or
    // rounded on the way in does not make a freshly loaded preset look modified.
    applyValues (plainValues);
    setCurrent (name, normalisedValues (false));
}

//==============================================================================
juce::StringArray PresetManager::getPresetNames() const
{
    auto names = library.getUserPresetNames();
    names.insert (0, kBuiltInPresetName);
    return names;
}

juce::String PresetManager::getCurrentPresetName() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return currentName;
}

bool PresetManager::isCurrentPresetBuiltIn() const
{
    return getCurrentPresetName() == kBuiltInPresetName;
}

bool PresetManager::isModified()
{
    juce::String name;
    bool known = false;
    {
        const std::lock_guard<std::mutex> guard (lock);
        name = currentName;
        known = referenceKnown;
    }

    // After readState only the name may be known. The file is read without holding the lock, which
    // other threads may want meanwhile.
    if (! known)
    {
        // A state named this preset: its values come from its file, once.
        zr::presets::Preset preset;
        Values normalised;

        if (library.load (name, preset).wasOk())
            for (std::size_t i = 0; i < parameters.size(); ++i)
                normalised.push_back (juce::jlimit (0.0f, 1.0f, parameters[i]->convertTo0to1 (preset.values[i])));

        const std::lock_guard<std::mutex> guard (lock);
        // The current preset may have changed while the file was being read; the values are then
        // dropped. A failed load stores an empty reference and still marks it known, so the file
        // is not tried again on each call.
        if (currentName == name)
        {
            reference = std::move (normalised);
            referenceKnown = true;
        }
    }

    const std::lock_guard<std::mutex> guard (lock);

    // A preset whose file is gone or damaged has no values to match.
    if (reference.size() != parameters.size())
        return true;

    for (std::size_t i = 0; i < parameters.size(); ++i)
        if (std::abs (parameters[i]->getValue() - reference[i]) > kSameValue)
            return true;

    return false;
}

juce::Result PresetManager::loadPreset (const juce::String& name)
{
    if (name == kBuiltInPresetName)
    {
        makeCurrent (name, builtInValues());
        return juce::Result::ok();
    }

    zr::presets::Preset preset;
    if (const auto loaded = library.load (name, preset); loaded.failed())
        return loaded;

    makeCurrent (name, preset.values);
    return juce::Result::ok();
}

juce::Result PresetManager::loadNeighbour (int step)
{
    const auto names = getPresetNames();
    const int index = names.indexOf (getCurrentPresetName());
    const int count = names.size();
    // Wraps round at both ends: with 4 presets, index 0 and step -1 give (-1 % 4 + 4) % 4 = 3, the
    // extra + 4 being needed because % keeps the minus sign. A current name that is not in the
    // list starts at the first preset going forwards and at the last going backwards. The built-in
    // entry keeps count above zero.
    const int next = index < 0 ? (step > 0 ? 0 : count - 1) : ((index + step) % count + count) % count;
    return loadPreset (names[next]);
}

juce::Result PresetManager::saveCurrent()
{
    if (isCurrentPresetBuiltIn())
        return juce::Result::fail ("The built-in preset cannot be changed: use Save as... to keep these settings.");

    return saveAs (getCurrentPresetName());
}

juce::Result PresetManager::saveAs (const juce::String& name)
{
    if (const auto saved = library.save ({ name, currentValues() }); saved.failed())
        return saved;

    // Only reached once the file is written, so a failed save leaves the current name and
    // reference as they were.
    setCurrent (name, normalisedValues (false));
    return juce::Result::ok();
}

juce::Result PresetManager::renameCurrent (const juce::String& name)
{
    if (isCurrentPresetBuiltIn())
        return juce::Result::fail ("The built-in preset cannot be renamed.");

    if (const auto renamed = library.rename (getCurrentPresetName(), name); renamed.failed())
        return renamed;

    {
        // The reference stays, so unsaved changes still show as such. If it is not known yet,
        // isModified looks it up under the new name.
        const std::lock_guard<std::mutex> guard (lock);
        currentName = name;
    }

    changed();
    return juce::Result::ok();
}

juce::Result PresetManager::deleteCurrent()
{
    if (isCurrentPresetBuiltIn())
        return juce::Result::fail ("The built-in preset cannot be deleted.");

    if (const auto removed = library.remove (getCurrentPresetName()); removed.failed())
        return removed;

    // The values stay as they are, now measured against the built-in preset.
    setCurrent (kBuiltInPresetName, normalisedValues (true));
    return juce::Result::ok();
}

//==============================================================================
PresetManager::Slot PresetManager::getActiveSlot() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return activeSlot;
}

// Stores the shown values in the slot being left, then applies those of the other. The preset name
// and reference are untouched, so the values of either slot are measured against the same preset.
void PresetManager::switchToSlot (Slot slot)
{
    Values shown = currentValues();
    Values target;
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (slot == activeSlot)
            return;

        slots[(std::size_t) activeSlot] = shown;
        auto& other = slots[(std::size_t) slot];
        // A slot that was never filled, or was dropped on reading, starts as a copy of what is
        // shown, so the first switch changes no value.
        if (other.size() != parameters.size())
            other = shown;

        target = other;
        activeSlot = slot;
        slotsUsed = true;
    }

    applyValues (target);
    changed();
}

void PresetManager::copyToOtherSlot()
{
    const Values shown = currentValues();
    {
        const std::lock_guard<std::mutex> guard (lock);
        slots[(std::size_t) activeSlot] = shown;
        // Slots are indexed by the enum's value, and this line as well as writeState count on a
        // being 0 and b being 1.
        slots[activeSlot == Slot::a ? 1u : 0u] = shown;
        slotsUsed = true;
    }

    changed();
}

//==============================================================================
std::optional<double> PresetManager::getInstanceZoom() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return instanceZoom;
}

void PresetManager::setInstanceZoom (double zoom)
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        instanceZoom = zr::presets::sanitiseZoom (zoom);
    }

    changed();
}

// Moves no parameter: it only makes the defaults the reference, so values that differ from them
// show as modified.
void PresetManager::builtInProgramLoaded()
{
    setCurrent (kBuiltInPresetName, normalisedValues (true));
}

//==============================================================================
const std::array<juce::Identifier, 5>& PresetManager::stateAttributes()
{
    // Has to list each attribute that writeState can set, so one added there belongs here too.
    static const std::array<juce::Identifier, 5> attributes { kZoomAttribute, kPresetAttribute, kActiveSlotAttribute,
                                                              kSlotAAttribute, kSlotBAttribute };
    return attributes;
}

// Expects the parameters' child elements to be in root already, because the active slot is taken
// from them; without them it falls back to the live values.
void PresetManager::writeState (juce::XmlElement& root) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (instanceZoom.has_value())
        root.setAttribute (kZoomAttribute, zr::presets::zoomToText (*instanceZoom));

    if (currentName != kBuiltInPresetName)
        root.setAttribute (kPresetAttribute, currentName);

    // Leaving out the active-slot attribute is what tells readState that A/B was not in use.
    if (! slotsUsed)
        return;

    // The shown slot holds what the parameters hold: the values this very
    // state saves for them. A host may save while the message thread moves
    // the parameters (a preset loading, a slot switching), and a slot read
    // from them a moment later than the state's own values would come back
    // different from the parameters it was saved with.
    auto stored = slots;
    stored[(std::size_t) activeSlot] = savedValues (root).value_or (currentValues());

    root.setAttribute (kActiveSlotAttribute, activeSlot == Slot::a ? "A" : "B");

    const juce::Identifier* names[] = { &kSlotAAttribute, &kSlotBAttribute };
    for (std::size_t s = 0; s < 2; ++s)
    {
        if (stored[s].size() != parameters.size())
            continue;

        juce::StringArray pairs;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            pairs.add (parameters[i]->getParameterID() + "=" + zr::presets::floatToText (stored[s][i]));

        root.setAttribute (*names[s], pairs.joinIntoString (" "));
    }
}

namespace
{
// A slot as a state holds it: "id=value" for each parameter, space apart.
// A slot missing a parameter, or holding something other than a finite
// number, is dropped whole; values out of range are clamped.
std::vector<float> readSlot (const juce::String& text, const std::vector<juce::RangedAudioParameter*>& parameters)
{
    juce::StringPairArray pairs;
    // Tokens without an equals sign are ignored, and a repeated id keeps its last value.
    for (const auto& token : juce::StringArray::fromTokens (text, " ", {}))
        if (token.containsChar ('='))
            pairs.set (token.upToFirstOccurrenceOf ("=", false, false), token.fromFirstOccurrenceOf ("=", false, false));

    std::vector<float> values;
    for (auto* p : parameters)
    {
        const auto& key = p->getParameterID();
        if (! pairs.containsKey (key))
            return {};

        // The finite check has to come before the clamp, as a NaN would pass through jlimit
        // unchanged.
        const auto value = zr::presets::parseNumber (pairs[key]);
        if (! value.has_value() || ! std::isfinite (*value))
            return {};

        const auto& range = p->getNormalisableRange();
        values.push_back ((float) juce::jlimit ((double) range.start, (double) range.end, *value));
    }

    return values;
}
} // namespace

// Restores only this class's own data and sets no parameter. The XML is parsed before the lock is
// taken, so the fields change together and readers never see half a state.
void PresetManager::readState (const juce::XmlElement& root)
{
    std::optional<double> zoom;
    if (root.hasAttribute (kZoomAttribute.toString()))
        zoom = zr::presets::zoomFromText (root.getStringAttribute (kZoomAttribute));

    juce::String name = kBuiltInPresetName;
    if (const auto named = root.getStringAttribute (kPresetAttribute); zr::presets::checkPresetName (named).wasOk())
        name = named;

    std::array<Values, 2> readSlots { readSlot (root.getStringAttribute (kSlotAAttribute), parameters),
                                      readSlot (root.getStringAttribute (kSlotBAttribute), parameters) };
    const bool used = root.hasAttribute (kActiveSlotAttribute.toString());
    const Slot active = root.getStringAttribute (kActiveSlotAttribute) == "B" ? Slot::b : Slot::a;

    {
        const std::lock_guard<std::mutex> guard (lock);
        instanceZoom = zoom;
        currentName = name;
        reference.clear();
        // A user preset's file is not opened here; isModified fetches its values when first asked.
        referenceKnown = name == kBuiltInPresetName;
        if (referenceKnown)
            reference = normalisedValues (true);
        slotsUsed = used;
        activeSlot = used ? active : Slot::a;
        // Slots from before are cleared when the state has none, so they cannot reappear on a
        // later switch.
        slots = used ? readSlots : std::array<Values, 2> {};
    }

    changed();
}

/*
 * Finds one LV2 plug-in in a world restricted to the build tree, reads its parameters from the
 * bundle's data, and then runs it as a host would, with audio blocks, parameter messages and saved
 * state. One URID map per instance serves the plug-in's features, the atom forge and the state
 * callbacks, so a number means the same URI to all of them. Parameter changes collect in the
 * control sequence until the next run delivers them and empties it. Ports other than audio are
 * connected once at construction, audio ports on every run. A failed instantiation or an
 * unsuitable port layout leaves the instance null, so callers check validity first.
 */
#include "Lv2TestHost.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace zunk_lv2
{

// Folds the "/.." by text alone, without touching the disk: "/build/x.lv2/.." becomes "/build/".
// The LV2 path must name the folder that holds bundles, not a bundle itself.
std::string getBundleParent()
{
    // The build passes the bundle's folder followed by "/..".
    return std::filesystem::path (ZUNK_LV2_BUNDLE_PARENT).lexically_normal().string();
}

//==============================================================================
UridMap::UridMap()
{
    // The C callbacks get back this object's address, so the map must not move while a plug-in
    // holds the features.
    mapFeatureData.handle = this;
    mapFeatureData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    {
        return static_cast<UridMap*> (handle)->map (uri);
    };

    unmapFeatureData.handle = this;
    unmapFeatureData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        return static_cast<UridMap*> (handle)->unmap (urid);
    };
}

// A URID is the string's position plus one, because LV2 reserves 0 for "no URID". The first URI
// gets 1, the second 2, and asking for the first again still gives 1. Strings are only ever
// appended, so a number once given stays valid. A new URI grows the list and may allocate, so map
// what playback needs beforehand.
LV2_URID UridMap::map (const char* uri)
{
    const auto found = std::find (uris.begin(), uris.end(), uri);

    if (found != uris.end())
        return (LV2_URID) (found - uris.begin()) + 1;

    uris.emplace_back (uri);
    return (LV2_URID) uris.size();
}

// Undoes map(): 1 gives the first string, while 0 and numbers beyond the list give null, which
// callers have to handle. The text belongs to the map.
const char* UridMap::unmap (LV2_URID urid) const
{
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

//==============================================================================
Lv2World::Lv2World()
{
    world = lilv_world_new();

    // Only the build tree: a copy installed in ~/.lv2 or /usr/lib/lv2 must not
    // stand in for the bundle under test.
    auto* path = lilv_new_string (world, getBundleParent().c_str());
    // The path has to be set before lilv_world_load_all, which reads it to decide where to look
    // for bundles.
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    lilv_world_load_all (world);

    auto* uri = lilv_new_uri (world, pluginUri);
    // Null when no bundle declares the URI. The world owns the plug-in, so it is not freed
    // separately.
    plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    lilv_node_free (uri);
}

Lv2World::~Lv2World()
{
    // Plug-in instances must be gone by now, since lilv's record of their loaded libraries lives
    // in the world.
    lilv_world_free (world);
}

// Treats every patch:writable value of the plug-in as a parameter and looks up its properties in
// the world's data. Without a plug-in the list is empty.
std::vector<Lv2Parameter> readParameters (const Lv2World& lv2)
{
    std::vector<Lv2Parameter> result;

    if (lv2.plugin == nullptr)
        return result;

    auto* world = lv2.world;
    auto* writable = lilv_new_uri (world, LV2_PATCH__writable);
    auto* label = lilv_new_uri (world, "http://www.w3.org/2000/01/rdf-schema#label");
    auto* minimum = lilv_new_uri (world, LV2_CORE__minimum);
    auto* maximum = lilv_new_uri (world, LV2_CORE__maximum);
    auto* defaultValue = lilv_new_uri (world, LV2_CORE__default);

    const auto prefix = std::string (pluginUri) + ":";
    auto* parameters = lilv_plugin_get_value (lv2.plugin, writable);

    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* node = lilv_nodes_get (parameters, i);
        Lv2Parameter parameter;
        const std::string uri = lilv_node_as_uri (node);
        // With the plug-in's own prefix, "<plug-in URI>:wide" becomes "wide", the form the VST3
        // IDs are compared with. A URI without the prefix is kept whole.
        parameter.id = uri.rfind (prefix, 0) == 0 ? uri.substr (prefix.size()) : uri;

        const auto read = [&] (const LilvNode* predicate, auto&& use)
        {
            // A property absent from the data gives null, and the field then keeps the value it
            // had. A node that is found belongs to the caller.
            if (auto* value = lilv_world_get (world, node, predicate, nullptr))
            {
                use (value);
                lilv_node_free (value);
            }
        };

        read (label,        [&] (const LilvNode* v) { parameter.label = lilv_node_as_string (v); });
        read (minimum,      [&] (const LilvNode* v) { parameter.minimum = lilv_node_as_float (v); });
        read (maximum,      [&] (const LilvNode* v) { parameter.maximum = lilv_node_as_float (v); });
        read (defaultValue, [&] (const LilvNode* v) { parameter.defaultValue = lilv_node_as_float (v); });
        result.push_back (parameter);
    }

    lilv_nodes_free (parameters);

    for (auto* n : { writable, label, minimum, maximum, defaultValue })
        lilv_node_free (n);

    return result;
}

//==============================================================================
namespace
{
constexpr std::size_t atomBufferBytes = 32768; // the plug-in asks for at least 8912
} // namespace

Lv2Instance::Lv2Instance (const Lv2World& worldIn, double sampleRate, int maxBlockSizeIn)
    : world (worldIn), maxBlockSize (maxBlockSizeIn)
{
    if (world.plugin == nullptr)
        return;

    // The options below point at these members rather than copying them, so they are filled in
    // before instantiation and must stay in place afterwards.
    maxBlockLengthOption = maxBlockSize;
    minBlockLengthOption = 1;
    sampleRateOption = (float) sampleRate;
    const auto intType = urids.map (LV2_ATOM__Int);
    // The all-zero entry ends the list; the plug-in finds the length no other way.
    options = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLengthOption },
        { LV2_OPTIONS_INSTANCE, 0, urids.map ("http://lv2plug.in/ns/ext/parameters#sampleRate"), sizeof (float),
          urids.map (LV2_ATOM__Float), &sampleRateOption },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
    };

    mapFeature = { LV2_URID__map, &urids.mapFeatureData };
    unmapFeature = { LV2_URID__unmap, &urids.unmapFeatureData };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    lv2_atom_forge_init (&forge, &urids.mapFeatureData);
    patchSet = urids.map (LV2_PATCH__Set);
    patchProperty = urids.map (LV2_PATCH__property);
    patchValue = urids.map (LV2_PATCH__value);
    // Elements of uint64_t give the 8-byte alignment that atoms need: 32768 bytes are 4096
    // elements.
    controlIn.resize (atomBufferBytes / sizeof (uint64_t));
    notifyOut.resize (atomBufferBytes / sizeof (uint64_t));

    instance = lilv_plugin_instantiate (world.plugin, sampleRate, features.data());

    if (instance == nullptr)
        return;

    auto* w = world.world;
    auto* inputClass = lilv_new_uri (w, LV2_CORE__InputPort);
    auto* audioClass = lilv_new_uri (w, LV2_CORE__AudioPort);
    auto* atomClass = lilv_new_uri (w, LV2_ATOM__AtomPort);
    auto* latencyDesignation = lilv_new_uri (w, LV2_CORE__latency);
    auto* freeWheelingDesignation = lilv_new_uri (w, LV2_CORE__freeWheeling);
    auto* enabledDesignation = lilv_new_uri (w, LV2_CORE__enabled);
    auto* designation = lilv_new_uri (w, LV2_CORE__designation);

    int inputs = 0, outputs = 0;

    // Audio ports are only noted here and stay connected to null until run() supplies buffers.
    // Ports that match none of the cases also get null.
    for (uint32_t index = 0, end = lilv_plugin_get_num_ports (world.plugin); index < end; ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (world.plugin, index);
        const auto isInput = lilv_port_is_a (world.plugin, port, inputClass);
        auto* designated = lilv_port_get (world.plugin, port, designation);
        const auto isDesignated = [&] (const LilvNode* d) { return designated != nullptr && lilv_node_equals (designated, d); };
        void* data = nullptr;

        if (lilv_port_is_a (world.plugin, port, audioClass))
        {
            if (isInput && inputs < 2)        audioInPorts[inputs++] = index;
            else if (! isInput && outputs < 2) audioOutPorts[outputs++] = index;
        }
        else if (lilv_port_is_a (world.plugin, port, atomClass))
        {
            data = isInput ? controlIn.data() : notifyOut.data();
        }
        else if (isDesignated (latencyDesignation))      data = &latency;
        else if (isDesignated (freeWheelingDesignation)) data = &freeWheeling;
        else if (isDesignated (enabledDesignation))      data = &enabled;

        lilv_node_free (designated);
        lilv_instance_connect_port (instance, index, data);
    }

    for (auto* n : { inputClass, audioClass, atomClass, latencyDesignation, freeWheelingDesignation, enabledDesignation, designation })
        lilv_node_free (n);

    // Clearing the pointer keeps the destructor from deactivating an instance that was never
    // activated and freeing it twice.
    if (inputs != 2 || outputs != 2)
    {
        lilv_instance_free (instance);
        instance = nullptr;
        return;
    }

    // Both sequences need valid headers before the first setParameter() or run().
    resetSequences();
    lilv_instance_activate (instance);
}

Lv2Instance::~Lv2Instance()
{
    if (instance != nullptr)
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }
}

void Lv2Instance::resetSequences()
{
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (controlIn.data()), atomBufferBytes);
    // The sequence frame is never popped: the forge enlarges the header's size with each write, so
    // the sequence is complete at any moment.
    lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

    // An output sequence offers its capacity to the plug-in as a Chunk.
    auto* notify = reinterpret_cast<LV2_Atom*> (notifyOut.data());
    // The plug-in overwrites this header with its own output, so it is renewed after each run. The
    // size leaves out the 8-byte header: 32768 - 8 = 32760.
    notify->type = forge.Chunk;
    notify->size = (uint32_t) (atomBufferBytes - sizeof (LV2_Atom));
}

LV2_URID Lv2Instance::parameterUrid (const std::string& id)
{
    return urids.map ((std::string (pluginUri) + ":" + id).c_str());
}

// Appends a patch:Set message at frame 0 of the next run. The value is in the parameter's own
// range, not normalised. Several calls before one run queue up in order.
void Lv2Instance::setParameter (LV2_URID parameter, float plainValue)
{
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, patchSet);
    lv2_atom_forge_key (&forge, patchProperty);
    lv2_atom_forge_urid (&forge, parameter);
    lv2_atom_forge_key (&forge, patchValue);
    lv2_atom_forge_float (&forge, plainValue);
    // Closes only the object and leaves the sequence open for further messages.
    lv2_atom_forge_pop (&forge, &object);
}

void Lv2Instance::run (const float* const* input, float* const* output, int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        // Buffers may differ on every call, hence the reconnection. Input and output may be the
        // same memory, as the tests do; the cast is there because lilv takes a plain void pointer.
        lilv_instance_connect_port (instance, audioInPorts[channel], const_cast<float*> (input[channel]));
        lilv_instance_connect_port (instance, audioOutPorts[channel], output[channel]);
    }

    lilv_instance_run (instance, (uint32_t) numSamples);
    // Without this the next run would deliver the same parameter messages again. Whatever the
    // plug-in wrote to the notify port is dropped here.
    resetSequences();
}

//==============================================================================
Lv2Instance::State Lv2Instance::saveState()
{
    State state;
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (iface == nullptr)
        return state;

    struct Context { Lv2Instance& self; State& state; } context { *this, state };

    iface->save (lilv_instance_get_handle (instance),
                 [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
                 {
                     auto& c = *static_cast<Context*> (handle);
                     const auto* bytes = static_cast<const char*> (value);
                     const auto* typeUri = c.self.urids.unmap (type);
                     // Keys and types are stored as URI strings because URIDs hold only within one
                     // instance's map, and another instance may restore this state. The bytes are
                     // copied, since the plug-in's pointer need only last for the callback.
                     c.state[c.self.urids.unmap (key)] = { typeUri != nullptr ? typeUri : "", { bytes, bytes + size } };
                     return LV2_STATE_SUCCESS;
                 },
                 &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    return state;
}

// Answers the plug-in's requests key by key from the saved map, turning type URIs into this
// instance's URIDs. False means there is no state interface or the plug-in reported an error.
bool Lv2Instance::restoreState (const State& state)
{
    const auto* iface = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));

    if (iface == nullptr)
        return false;

    struct Context { Lv2Instance& self; const State& state; } context { *this, state };

    const auto status = iface->restore (lilv_instance_get_handle (instance),
        [] (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& c = *static_cast<Context*> (handle);
            const auto* keyUri = c.self.urids.unmap (key);
            const auto found = keyUri != nullptr ? c.state.find (keyUri) : c.state.end();

            // Null tells the plug-in that nothing was saved under this key.
            if (found == c.state.end())
                return nullptr;

            *size = found->second.value.size();
            *type = c.self.urids.map (found->second.type.c_str());
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // Points into the caller's state without copying, so that must outlive the restore
            // call.
            return found->second.value.data();
        },
        &context, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

    return status == LV2_STATE_SUCCESS;
}

} // namespace zunk_lv2

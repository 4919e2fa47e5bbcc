// The module's entry point: clap_entry, its factory and the one plug-in descriptor.

#include "core/clap/ClapPlugin.h"

#include <cstring>

#ifndef OXLADE_VERSION_STRING
#error "OXLADE_VERSION_STRING (the project's version) must be defined by the build"
#endif

namespace oxlade::clap
{
// Built once as function-local statics, so the address handed to the host stays valid for the
// module's life. The ID that create compares against is the same one that is advertised.
const clap_plugin_descriptor_t& pluginDescriptor()
{
    // CLAP reads the features list up to the null entry.
    static const char* const features[] = {
        CLAP_PLUGIN_FEATURE_AUDIO_EFFECT,
        CLAP_PLUGIN_FEATURE_EQUALIZER,
        CLAP_PLUGIN_FEATURE_STEREO,
        CLAP_PLUGIN_FEATURE_MONO,
        nullptr,
    };
    // Fields in the order clap_plugin_descriptor_t declares them. The empty string is the manual
    // URL.
    static const clap_plugin_descriptor_t descriptor = {
        CLAP_VERSION_INIT,
        "audio.harlund.oxlade", // reverse domain of harlund.audio
        "Oxlade",
        "Harlund",
        "https://harlund.audio",
        "",
        "https://harlund.audio",
        OXLADE_VERSION_STRING,
        "Four-band console equaliser with an analog-modelling layer",
        const_cast<const char**> (features),
    };
    return descriptor;
}

namespace
{
    // Exactly one plug-in, at index 0. Any other index gets nullptr.
    const clap_plugin_factory_t factory = {
        [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
        [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* {
            return index == 0 ? &pluginDescriptor() : nullptr;
        },
        [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t* {
            // A null host or ID, a host whose CLAP version is incompatible, or any other ID
            // creates nothing.
            if (host == nullptr || pluginId == nullptr || !clap_version_is_compatible (host->clap_version)
                || std::strcmp (pluginId, pluginDescriptor().id) != 0)
                return nullptr;
            // Nothing here keeps the instance. The host receives only its clap_plugin_t.
            return (new ClapPlugin (host))->clapPlugin();
        },
    };
} // namespace
} // namespace oxlade::clap

// Init always succeeds and deinit does nothing. The plug-in factory is the only factory offered.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void* {
        return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &oxlade::clap::factory : nullptr;
    },
};

#if JUCE_WINDOWS
// JUCE registers its window classes with the module's handle (an HINSTANCE; 1 is
// DLL_PROCESS_ATTACH), as its VST3 client does.
extern "C" int __stdcall DllMain (void* instance, unsigned long reason, void*)
{
    if (reason == 1)
        juce::Process::setCurrentModuleInstanceHandle (instance);
    return 1;
}
#endif

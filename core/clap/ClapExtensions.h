#pragma once

// CLAP 1.1 from Debian's dpf-source (/usr/share/dpf/distrho/src/clap/, included as <clap/...>)
// plus the extensions that copy of the headers lacks.
//
// dpf-source ships only the extension headers DPF itself uses. Three stable CLAP 1.1 extensions
// we implement are not among them: "clap.tail" and "clap.render", and "clap.audio-ports-config",
// through which a host picks mono or stereo. Their structs are declared here, field for field as
// the CLAP 1.1 headers define them (the same C layout, the same extension IDs), and nowhere else.
// So is one parameter flag of CLAP 1.2, CLAP_PARAM_IS_ENUM (a stepped parameter whose values are
// named choices): hosts of CLAP 1.1 ignore the bit. When a full copy of the CLAP headers is
// available, this file reduces to including <clap/ext/tail.h>, <clap/ext/render.h> and
// <clap/ext/audio-ports-config.h>.

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/gui.h>
#include <clap/ext/latency.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/thread-check.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#ifdef __cplusplus
extern "C"
{
#endif

    //==============================================================================
    // A stepped parameter whose values are named choices (CLAP 1.2; implies stepped).
    static CLAP_CONSTEXPR const clap_param_info_flags CLAP_PARAM_IS_ENUM = 1u << 16;

    //==============================================================================
    // clap.tail: how long the plug-in keeps sounding after its input falls silent.
    static CLAP_CONSTEXPR const char CLAP_EXT_TAIL[] = "clap.tail";

    typedef struct clap_plugin_tail
    {
        // The tail in samples; INT32_MAX or more means an infinite tail.
        // [main-thread, audio-thread]
        uint32_t (CLAP_ABI* get) (const clap_plugin_t* plugin);
    } clap_plugin_tail_t;

    typedef struct clap_host_tail
    {
        // The tail changed. [audio-thread]
        void (CLAP_ABI* changed) (const clap_host_t* host);
    } clap_host_tail_t;

    //==============================================================================
    // clap.render: real-time or offline (bounce, export) processing.
    static CLAP_CONSTEXPR const char CLAP_EXT_RENDER[] = "clap.render";

    enum
    {
        CLAP_RENDER_REALTIME = 0,
        CLAP_RENDER_OFFLINE = 1,
    };
    typedef int32_t clap_plugin_render_mode;

    typedef struct clap_plugin_render
    {
        // True when the plug-in can only process in real time (a hardware proxy). [main-thread]
        bool (CLAP_ABI* has_hard_realtime_requirement) (const clap_plugin_t* plugin);
        // True when the mode could be applied. [main-thread]
        bool (CLAP_ABI* set) (const clap_plugin_t* plugin, clap_plugin_render_mode mode);
    } clap_plugin_render_t;

    //==============================================================================
    // clap.audio-ports-config: named port configurations a host may choose from while the
    // plug-in is deactivated.
    static CLAP_CONSTEXPR const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";

    typedef struct clap_audio_ports_config
    {
        clap_id id;
        char name[CLAP_NAME_SIZE];

        uint32_t input_port_count;
        uint32_t output_port_count;

        // main input
        bool has_main_input;
        uint32_t main_input_channel_count;
        const char* main_input_port_type;

        // main output
        bool has_main_output;
        uint32_t main_output_channel_count;
        const char* main_output_port_type;
    } clap_audio_ports_config_t;

    typedef struct clap_plugin_audio_ports_config
    {
        // [main-thread]
        uint32_t (CLAP_ABI* count) (const clap_plugin_t* plugin);
        // [main-thread]
        bool (CLAP_ABI* get) (const clap_plugin_t* plugin, uint32_t index, clap_audio_ports_config_t* config);
        // True when the configuration was applied. [main-thread, plug-in deactivated]
        bool (CLAP_ABI* select) (const clap_plugin_t* plugin, clap_id config_id);
    } clap_plugin_audio_ports_config_t;

    typedef struct clap_host_audio_ports_config
    {
        // [main-thread]
        void (CLAP_ABI* rescan) (const clap_host_t* host);
    } clap_host_audio_ports_config_t;

#ifdef __cplusplus
}
#endif

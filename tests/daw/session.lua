-- Builds a session the way a user would, in one ardour7-lua run:
--   session.lua TESTS_DIR WORK NAME RATE [automate]
-- Two stereo tracks play WORK/in<RATE>.wav; "vst3" gets the Oxlade VST3, "lv2" the Oxlade LV2.
-- Writes WORK/NAME-descriptors-<format>.tsv (how Ardour describes each parameter, before any is
-- changed), sets the settings below through Ardour's controls, adds the automation lanes (with
-- "automate"), writes WORK/NAME-values-<format>.tsv and the plug-ins' latency, saves a snapshot
-- per track for ardour7-export ("vst3-only", "lv2-only"), saves and closes.
local tests, work, name, rate, automate = arg[1], arg[2], arg[3], tonumber(arg[4]), arg[5] == "automate"
local ox = dofile(tests .. "/oxlade.lua")
local dir = work .. "/" .. name
ox.start_engine(rate)

local s = assert(create_session(dir, name, rate), "no session")
for _, track in ipairs({ "vst3", "lv2" }) do
  s:new_audio_track(2, 2, nil, 1, track, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
end
ox.save(s)
close_session()
-- Ardour 7.3's Lua has no audio import: see session_tool.py add-file.
assert(os.execute(string.format("python3 '%s/session_tool.py' add-file '%s/%s.ardour' '%s/in%d.wav' vst3 lv2",
  tests, dir, name, work, rate)), "could not add the test file")
s = assert(load_session(dir, name), "reload failed")
-- Both tracks into the master bus (auto-connect only reached the first before the save).
for _, track in ipairs({ "vst3", "lv2" }) do
  for c = 0, 1 do
    local port = s:route_by_name(track):output():audio(c)
    port:disconnect_all()
    assert(port:connect(s:master_out():input():audio(c):name()) == 0, "cannot connect " .. track)
  end
end

local ids_by_name, order = ox.read_ids(work .. "/ids.tsv")
local procs, controls = {}, {}
for _, format in ipairs({ "VST3", "LV2" }) do
  local key = format:lower()
  procs[key] = ox.add(s, s:route_by_name(key), format)
  local n
  controls[key], n = ox.controls(procs[key], ids_by_name)
  print(string.format("%s: Ardour shows %d of the plug-in's parameters, latency %d samples", format, n,
    procs[key]:to_insert():signal_latency()))
  ox.dump_descriptors(controls[key], order, string.format("%s/%s-descriptors-%s.tsv", work, name, key))
end

-- The settings, as each format's control takes them: an LV2 parameter in its own unit, a VST3
-- parameter normalised (the eleven gain detents are evenly spread, so 4 dB is 0.7; the last
-- choice is 1).
local settings = {
  { "stepGain", 0, 0 },     -- a step switch
  { "lmfGain", 4, 0.7 },    -- a band gain
  { "clipper", 2, 1 },      -- a choice: Accurate
  { "oversample", 2, 1 },   -- x4
  { "mode", 1, 1 },         -- Hybrid
}
for _, setting in ipairs(settings) do
  controls.lv2[setting[1]]:set_value(setting[2], ox.NO_GROUP)
  controls.vst3[setting[1]]:set_value(setting[3], ox.NO_GROUP)
end

if automate then
  -- Steps, not ramps (discrete lanes): HMF gain 0 dB, +6 dB at 1 s, -4 dB at 2 s; Bypass on
  -- from 2.5 s to 2.8 s.
  local lanes = {
    { "hmfGain", { { 0, 0, 0.5 }, { 1.0, 6, 0.8 }, { 2.0, -4, 0.3 } } },
    { "bypass", { { 0, 0, 0 }, { 2.5, 1, 1 }, { 2.8, 0, 0 } } },
  }
  for key, value_index in pairs({ lv2 = 2, vst3 = 3 }) do
    for _, lane in ipairs(lanes) do
      local c = controls[key][lane[1]]
      local list = c:alist()
      list:set_interpolation(Evoral.InterpolationStyle.Discrete)
      for _, point in ipairs(lane[2]) do
        list:add(Temporal.timepos_t(math.floor(point[1] * rate + 0.5)), point[value_index], false, false)
      end
      c:set_automation_state(ARDOUR.AutoState.Play)
    end
  end
end

for key, c in pairs(controls) do
  ox.dump_values(c, order, string.format("%s/%s-values-%s.tsv", work, name, key))
end

-- A snapshot with each track alone, for ardour7-export (this script exports nothing itself: an
-- export from ardour7-lua crashes Ardour 7.3 now and then, freeing a writer of its export graph
-- twice, with or without our plug-ins).
ox.save_alone(s, "")
ox.save(s)
close_session()
print("session.lua: done")

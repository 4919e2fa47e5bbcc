-- Reopens a saved session (session.lua made it) and checks what came back, then works the
-- plug-ins the way a user does during a session:
--   reopen.lua TESTS_DIR WORK NAME RATE
-- Writes WORK/NAME-reopened-<format>.tsv (every parameter's value after the reopen) and saves the
-- session again as the snapshot "resaved" (the shell script compares its plug-in states with the
-- first save's) and per track ("resaved-vst3-only", "resaved-lv2-only", for ardour7-export). Then a second VST3 instance goes on the LV2's track, the LV2 is removed and
-- added again (it must come back with its defaults), audio runs through all of them, and
-- everything is removed; nothing may crash.
local tests, work, name, rate = arg[1], arg[2], arg[3], tonumber(arg[4])
local ox = dofile(tests .. "/oxlade.lua")
ox.start_engine(rate)
local s = assert(load_session(work .. "/" .. name, name), "reopen failed")
local ids_by_name, order = ox.read_ids(work .. "/ids.tsv")

for _, key in ipairs({ "vst3", "lv2" }) do
  local proc = assert(ox.oxlade_on(s:route_by_name(key)), "no Oxlade on " .. key .. " after the reopen")
  ox.dump_values(ox.controls(proc, ids_by_name), order, string.format("%s/%s-reopened-%s.tsv", work, name, key))
end
ox.save(s, "resaved")
ox.save_alone(s, "resaved-")

local function roll(seconds)
  s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
  s:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
  s:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(100000)
end

local lv2_track = s:route_by_name("lv2")
local second = ox.add(s, lv2_track, "VST3")
roll(0.3)
assert(lv2_track:remove_processor(ox.oxlade_on(lv2_track), nil, true) == 0, "removing a plug-in failed")
local again = ox.add(s, lv2_track, "LV2")
roll(0.3)
local fresh = ox.controls(again, ids_by_name)
assert(fresh.oversample:get_value() == 0, "the LV2 added again did not start from its defaults")
for _, track in ipairs({ "vst3", "lv2" }) do
  local route = s:route_by_name(track)
  while ox.oxlade_on(route) do
    assert(route:remove_processor(ox.oxlade_on(route), nil, true) == 0, "removing a plug-in failed")
  end
end
assert(second and again)
roll(0.2)
close_session()
print("reopen.lua: done")

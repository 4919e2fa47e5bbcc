-- Helpers the Ardour test's scripts share (loaded with dofile): the engine, the two plug-in
-- formats, their controls by parameter ID, and the files the shell script reads back.
local M = {}

M.LV2_URI = "https://harlund.audio/plugins/oxlade"
M.NO_GROUP = PBD.GroupControlDisposition.NoGroup
M.EXPORT_PRESET = "b2f7e0c4-8d63-4f1a-a5c9-3e6d71f2c058" -- export/float-wav.preset

function M.start_engine(rate)
  assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
  AudioEngine:set_sample_rate(rate)
  AudioEngine:start(false)
end

function M.save(session, snapshot)
  -- save_state (snapshot name, pending, switch to snapshot, template, explicit, no stripables)
  assert(session:save_state(snapshot or "", false, false, false, false, false) == 0, "save failed")
end

-- Mutes the tracks named in muted, unmutes the others; mute is applied by the process thread,
-- so this waits until every track shows it (a save straight after set_value misses it).
function M.mute(session, muted)
  for _, key in ipairs({ "vst3", "lv2" }) do
    session:route_by_name(key):mute_control():set_value(muted[key] and 1 or 0, M.NO_GROUP)
  end
  for _ = 1, 200 do
    local done = true
    for _, key in ipairs({ "vst3", "lv2" }) do
      done = done and session:route_by_name(key):muted() == (muted[key] == true)
    end
    if done then return end
    ARDOUR.LuaAPI.usleep(10000)
  end
  error("the tracks' mute did not take effect")
end

-- A snapshot per track with the other track muted (PREFIX .. "vst3-only", PREFIX .. "lv2-only"),
-- for ardour7-export, which exports the master bus; the session is left with both playing.
function M.save_alone(session, prefix)
  M.mute(session, { lv2 = true })
  M.save(session, prefix .. "vst3-only")
  M.mute(session, { vst3 = true })
  M.save(session, prefix .. "lv2-only")
  M.mute(session, {})
end

-- The Oxlade plug-in Ardour's plug-in manager found for a format ("VST3" or "LV2"); its unique
-- ID is what new_plugin takes.
function M.find(format)
  for info in ARDOUR.LuaAPI.list_plugins():iter() do
    if info.name == "Oxlade" and ARDOUR.PluginType[format] == info.type then
      return info
    end
  end
end

function M.add(session, track, format)
  local info = assert(M.find(format), "Ardour does not list the Oxlade " .. format)
  local proc = ARDOUR.LuaAPI.new_plugin(session, info.unique_id, info.type, "")
  assert(not proc:isnil(), "Ardour could not create the Oxlade " .. format)
  assert(track:add_processor_by_index(proc, 0, nil, true) == 0, "insert failed")
  return proc
end

function M.oxlade_on(route)
  local i = 0
  while true do
    local proc = route:nth_plugin(i)
    if proc:isnil() then return nil end
    if proc:display_name():find("Oxlade") then return proc end
    i = i + 1
  end
end

-- Every automatable control of the plug-in, keyed by our parameter ID: an LV2 property's URI
-- ends in the ID; a VST3 parameter is known by its title (name), mapped to the ID through the
-- renderer's list.
function M.controls(proc, ids_by_name)
  local out, n = {}, 0
  local auto = proc:to_automatable()
  for param in auto:all_automatable_params():iter() do
    local c = auto:automation_control(param, false)
    if not c:isnil() then
      local key = c:name():match(":([%w]+)$") or ids_by_name[c:name()]
      if key then
        out[key] = c
        n = n + 1
      end
    end
  end
  return out, n
end

-- "id<TAB>name" lines written by the shell script from the renderer's JSON list.
function M.read_ids(path)
  local by_name, order = {}, {}
  for line in io.lines(path) do
    local id, name = line:match("^(%S+)\t(.+)$")
    by_name[name] = id
    order[#order + 1] = id
  end
  return by_name, order
end

local function fmt(v)
  return string.format("%.9g", v)
end

-- One line per parameter: how Ardour describes it (7.3's Lua shows no value texts).
function M.dump_descriptors(controls, order, path)
  local f = assert(io.open(path, "w"))
  for _, id in ipairs(order) do
    local c = controls[id]
    if c then
      local d = c:desc()
      f:write(table.concat({ id, c:name(), fmt(d.lower), fmt(d.upper), fmt(d.normal), fmt(c:get_value()),
        tostring(d.toggled), tostring(d.integer_step), tostring(d.rangesteps), d.print_fmt }, "\t"), "\n")
    end
  end
  f:close()
end

-- Every parameter's value, one line each.
function M.dump_values(controls, order, path)
  local f = assert(io.open(path, "w"))
  for _, id in ipairs(order) do
    local c = controls[id]
    if c then f:write(id, "\t", fmt(c:get_value()), "\n") end
  end
  f:close()
end

return M

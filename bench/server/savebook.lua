-- Scrivo/SaveBook: every request saves a different list (the first book's
-- remark carries a counter), so each one really replaces the list and puts
-- the previous one into the history. The body comes from BW_BODY_FILE with
-- the placeholder @@N@@.
local file = assert(io.open(os.getenv("BW_BODY_FILE"), "rb"))
local template = file:read("*a")
file:close()
local before, after = template:match("^(.-)@@N@@(.*)$")
local counter = 0
local headers = {
    ["Content-Type"] = "application/json; charset=utf-8",
    ["Authorization"] = "Bearer " .. os.getenv("BW_TOKEN"),
    ["Y-Username"] = os.getenv("BW_USER"),
}

function setup(thread)
    thread:set("id", tostring(thread))
end

request = function()
    counter = counter + 1
    return wrk.format("POST", "/Scrivo/SaveBook", headers, before .. (id or "") .. "-" .. counter .. after)
end

-- Scrivo/SaveBook: every request saves a list that differs from the one
-- saved before it (the first book's remark names the wrk thread and a
-- variant), so each one really replaces the list and puts the previous one
-- into the history. The variants are built once per thread: building a
-- 2.5 MB body per request would cost this load generator more CPU than the
-- server spends on it. The body comes from BW_BODY_FILE with the
-- placeholder @@N@@.
local kVariants = 16
local file = assert(io.open(os.getenv("BW_BODY_FILE"), "rb"))
local template = file:read("*a")
file:close()
local before, after = template:match("^(.-)@@N@@(.*)$")
local headers = {
    ["Content-Type"] = "application/json; charset=utf-8",
    ["Authorization"] = "Bearer " .. os.getenv("BW_TOKEN"),
    ["Y-Username"] = os.getenv("BW_USER"),
}
local counter = 0
local requests = nil

function setup(thread)
    thread:set("id", tostring(thread))
end

request = function()
    if not requests then
        requests = {}
        for i = 1, kVariants do
            requests[i] = wrk.format("POST", "/Scrivo/SaveBook", headers, before .. (id or "") .. "-" .. i .. after)
        end
    end
    counter = counter % kVariants + 1
    return requests[counter]
end

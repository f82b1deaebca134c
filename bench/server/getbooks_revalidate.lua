-- Scrivo/GetBooks from a program that already holds the current list: it
-- sends the list's entity tag (BW_ETAG) and gets "304 Not Modified".
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BW_TOKEN")
wrk.headers["Y-Username"] = os.getenv("BW_USER")
wrk.headers["Accept-Encoding"] = "gzip"
wrk.headers["If-None-Match"] = os.getenv("BW_ETAG")

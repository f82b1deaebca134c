-- Scrivo/GetBooks as the program asks for it: with the account's token and
-- "Accept-Encoding: gzip" (Qt's network stack asks for it and inflates).
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BW_TOKEN")
wrk.headers["Y-Username"] = os.getenv("BW_USER")
wrk.headers["Accept-Encoding"] = "gzip"

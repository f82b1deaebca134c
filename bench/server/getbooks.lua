-- Scrivo/GetBooks with the benchmark account's token (BW_TOKEN).
wrk.method = "GET"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BW_TOKEN")
wrk.headers["Y-Username"] = os.getenv("BW_USER")

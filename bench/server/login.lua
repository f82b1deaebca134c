-- Login/v2 with the benchmark account (BW_USER, BW_DIGEST).
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json; charset=utf-8"
wrk.body = string.format('{"UserName":"%s","Password":"%s","Station":"bench"}',
                         os.getenv("BW_USER"), os.getenv("BW_DIGEST"))

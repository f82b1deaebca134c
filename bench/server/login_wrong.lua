-- Login/v2 with a wrong password for the benchmark account (BW_USER): a
-- login spray. After the free failures the server answers 429 at once.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json; charset=utf-8"
wrk.body = string.format('{"UserName":"%s","Password":"%s","Station":"bench"}',
                         os.getenv("BW_USER"), "0123456789abcdef0123456789abcdef")

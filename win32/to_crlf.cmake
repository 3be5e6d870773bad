# cmake -DIN=<file> -DOUT=<file> -P to_crlf.cmake: copies a text file with
# CR LF line ends, the way Windows editors expect them; a CR LF already
# there stays one.
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")

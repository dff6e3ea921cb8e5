# pyrelok32_write_unit(SOURCE DESTINATION BINDIR): the user unit SOURCE, which runs the program
# where the package puts it (/usr/bin/pyrelok32-cli), written to DESTINATION with the program in
# BINDIR instead. Used at configure time and by the install, whose prefix is known only then.
function(pyrelok32_write_unit source destination bindir)
    file(READ "${source}" text)
    string(REPLACE "/usr/bin/pyrelok32-cli " "${bindir}/pyrelok32-cli " text "${text}")
    file(WRITE "${destination}" "${text}")
endfunction()

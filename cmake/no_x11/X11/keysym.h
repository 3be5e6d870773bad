// Stands in for the X header of the same name while the application's core
// half is compiled alone (spikewatch_logic): the core names no window, so
// reaching any X header there is a fault of the seam.
#error "the core half of app/spikewatch.cpp must not include X headers"

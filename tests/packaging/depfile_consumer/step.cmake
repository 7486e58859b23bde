# The step of the consumer: records that it ran, then makes its output.
file(APPEND ${LOG} "${UNIT}\n")
file(WRITE ${OUT} "${UNIT}\n")

// The include directory of step c, in a list that c.f names: the depfile names it too.
+incdir+../include

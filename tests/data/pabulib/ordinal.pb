META
key;value
description;Ranked projects
budget;10
vote_type;ordinal
PROJECTS
project_id;cost
m;5
n;5
VOTES
voter_id;vote
o1;m,n
o2;n

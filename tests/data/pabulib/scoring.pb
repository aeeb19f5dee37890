META
key;value
description;Scores with a default
budget;12
vote_type;scoring
default_score;1
PROJECTS
project_id;cost
p;5
q;7
r;4
VOTES
voter_id;vote;points
s1;p,q;5,3
s2;r;4
s3;;
